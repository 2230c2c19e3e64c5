// SPDX-License-Identifier: GPL-3.0-or-later
// "Send referral" on the page "Patient Information": where it sits, how it
// tells an operator to configure it, and a click that reaches an
// independent HL7 receiver (receiver.py on Debian's python3-hl7).
#include "app/options.h"
#include "app/program_config.h"
#include "app/servermain.h"
#include "common/error.h"
#include "tests/support/app_support.h"
#include "tests/support/receiver_process.h"
#include "tests/support/skype_desk.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tolvane::TfrmServer;
using tolvane::testing::ErrorRecorder;
using tolvane::testing::ReceiverOptions;
using tolvane::testing::ReceiverProcess;
using tolvane::testing::SkypeDesk;
using tolvane::testing::TempDataHome;
using tolvane::testing::waitFor;

namespace {

using namespace std::chrono_literals;

// Points XDG_CONFIG_HOME at a fresh directory; writes tolvane.conf there.
class TempConfigHome {
public:
    // Saves the current XDG_CONFIG_HOME before pointing it at the temporary directory, so the
    // destructor can put the test run's value back; while the object lives, the program under test
    // finds its tolvane.conf under this directory, as the tooltip check in
    // WithoutReceiverDisabledAndSaysHowToConfigure shows.
    TempConfigHome() : previous_(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit()); }
    // Restores the value saved at construction, so tests that run later in the same process see
    // the environment as before.
    ~TempConfigHome() { qputenv("XDG_CONFIG_HOME", previous_); }
    // Gives the file's location whether or not write has been called, because tests compare the
    // button's tooltip against this exact path.
    QString path() const { return dir_.path() + QStringLiteral("/tolvane/tolvane.conf"); }
    // The tolvane subdirectory is created first because QFile does not create missing directories.
    // Truncate makes a second write replace the file instead of extending it. ASSERT_TRUE here
    // returns only from this void function, not from the calling test.
    void write(const QByteArray& content) const {
        QDir().mkpath(dir_.path() + QStringLiteral("/tolvane"));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

QByteArray config(std::uint16_t port) {
    return "[hl7]\nreceiver=127.0.0.1:" + QByteArray::number(port) +
           "\nsending_facility=Tolvane ER\nreceiving_application=ENGINE\nreceiving_facility=Taipei Main\n"
           "referring_provider_id=D1234\nreferring_provider_name=Lin Mei\n";
}

// A desk whose configuration names a running receiver: private data and
// configuration homes, error boxes recorded.
struct DeskWithReceiver {
    // Members are built in declaration order (data, configHome, recorder, receiver, desk),
    // whatever the initializer list says. The body then runs after desk exists but before any
    // TfrmServer in a test reads the file. It writes the port the receiver actually got, and
    // moreConfig can append whole sections such as [audit].
    explicit DeskWithReceiver(const ReceiverOptions& options = {}, const QByteArray& moreConfig = {})
        : receiver(options) {
        configHome.write(config(receiver.port()) + moreConfig);
    }
    TempDataHome data;
    TempConfigHome configHome;
    ErrorRecorder recorder;
    ReceiverProcess receiver;
    SkypeDesk desk;
};

// These helpers look widgets up by object name; findChild returns nullptr when none matches, which
// is why the layout test asserts non-null before the other tests dereference them.
QPushButton* button(const TfrmServer& w) { return w.findChild<QPushButton*>(QStringLiteral("Button6")); }
QLabel* status(const TfrmServer& w) { return w.findChild<QLabel*>(QStringLiteral("Label9")); }
QPushButton* retry(const TfrmServer& w) { return w.findChild<QPushButton*>(QStringLiteral("Button7")); }
QPushButton* discard(const TfrmServer& w) { return w.findChild<QPushButton*>(QStringLiteral("Button8")); }
// Clicks Button4, which fills in the example patient; the later checks rely on that patient having
// ID M123456789 and name Wendo Brask.
void loadExamplePatient(const TfrmServer& w) { w.findChild<QPushButton*>(QStringLiteral("Button4"))->click(); }

// Checks the layout: each of the four referral widgets must be a direct child of the TabSheet2
// page, lie strictly below the allergy combo box and above the record view, and overlap none of
// the page's other widgets.
TEST(ReferralButton, SitsBetweenTheAllergyRowAndTheRecordViewOverlappingNothing) {
    TempDataHome data;
    TempConfigHome configHome;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    ASSERT_NE(button(w), nullptr);
    ASSERT_NE(status(w), nullptr);
    EXPECT_EQ(button(w)->text(), QStringLiteral("Send referral"));
    QWidget* page = w.findChild<QWidget*>(QStringLiteral("TabSheet2"));
    ASSERT_EQ(button(w)->parentWidget(), page);
    ASSERT_EQ(status(w)->parentWidget(), page);
    const int allergyRowBottom = w.findChild<QWidget*>(QStringLiteral("ComboBox3"))->geometry().bottom();
    const int viewTop = w.findChild<QWidget*>(QStringLiteral("RichEdit1"))->geometry().top();
    ASSERT_NE(retry(w), nullptr);
    ASSERT_NE(discard(w), nullptr);
    EXPECT_EQ(retry(w)->text(), QStringLiteral("Retry referral"));
    EXPECT_EQ(discard(w)->text(), QStringLiteral("Discard referral"));
    // What each is for, for a screen reader.
    EXPECT_EQ(retry(w)->accessibleName(), QStringLiteral("send the held referral again"));
    EXPECT_EQ(discard(w)->accessibleName(), QStringLiteral("discard the held referral"));
    // The four are left out of each other's overlap check, so only a clash with one of the page's
    // other widgets fails the test.
    const QList<QWidget*> mines{button(w), status(w), retry(w), discard(w)};
    for (QWidget* mine : mines) {
        EXPECT_EQ(mine->parentWidget(), page) << mine->objectName().toStdString();
        // QRect::bottom() is top + height - 1, so strict comparisons mean no pixel row is shared
        // with the allergy row or the view.
        EXPECT_GT(mine->geometry().top(), allergyRowBottom) << mine->objectName().toStdString();
        EXPECT_LT(mine->geometry().bottom(), viewTop) << mine->objectName().toStdString();
        // Only siblings on the page are compared; widgets nested inside a child are not, because
        // their geometry is relative to their own parent.
        for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!mines.contains(other)) {
                EXPECT_FALSE(mine->geometry().intersects(other->geometry()))
                    << mine->objectName().toStdString() << " over " << other->objectName().toStdString();
            }
        }
    }
}

// No configuration file is written, so the receiver is simply absent: no error box may appear, and
// the tooltip must name both ways to configure it, the [hl7] receiver key in the file at
// configHome.path() and the command-line option.
TEST(ReferralButton, WithoutReceiverDisabledAndSaysHowToConfigure) {
    TempDataHome data;
    TempConfigHome configHome;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    EXPECT_TRUE(recorder.boxes().empty());
    EXPECT_FALSE(button(w)->isEnabled());
    EXPECT_EQ(status(w)->text(), QStringLiteral("not configured"));
    const QString tip = button(w)->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("receiver=HOST:PORT"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("[hl7]"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(configHome.path())) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("--hl7-receiver HOST:PORT"))) << tip.toStdString();
}

TEST(ReferralButton, AClickSendsThePatientAsItStands) {
    DeskWithReceiver on;
    auto& receiver = on.receiver;
    ASSERT_NE(receiver.port(), 0);
    TfrmServer w(on.desk.settings());
    ASSERT_TRUE(button(w)->isEnabled());
    // An empty status before any click tells a configured receiver apart from the "not configured"
    // text.
    EXPECT_EQ(status(w)->text(), QString());
    w.findChild<QPushButton*>(QStringLiteral("Button4"))->click();  // the example patient
    button(w)->click();
    // The MSH.10 control id is taken from the received message and used afterwards to match the
    // status line and the audit lines.
    ASSERT_TRUE(receiver.waitForMessages(1));
    const QString id = receiver.field(0, QStringLiteral("MSH.10"));
    EXPECT_TRUE(waitFor([&] { return status(w)->text() == QStringLiteral("acknowledged, control id ") + id; }))
        << status(w)->text().toStdString();
    // Each pair holds a field path in the received message and its expected text. The header and
    // provider values come from config(); the patient, complaint and allergy values come from the
    // example patient.
    const std::pair<const char*, const char*> texts[] = {
        {"MSH.4.1", "Tolvane ER"},
        {"MSH.5.1", "ENGINE"},
        {"MSH.6.1", "Taipei Main"},
        {"PRD.2.1", "Lin Mei"},
        {"PRD.7.1", "D1234"},
        {"PID.5.1", "Wendo Brask"},
        {"PID.3.1", "M123456789"},
        {"PID.8.1", "M"},
        {"PID.13.1", "886-27183940"},
        {"OBX.5.1", "headache, gastralgia, etc."},
        {"AL1.3.2", "Hypersensitivity to penicillin"},
        {"AL1.4.1", "SV"},
    };
    for (const auto& [name, value] : texts)
        EXPECT_EQ(receiver.text(0, QString::fromLatin1(name)), QString::fromUtf8(value)) << name;
    EXPECT_TRUE(on.recorder.boxes().empty());

    // Each step in the audit trail, with the receiver, the control id and
    // the patient.
    const QString audit = on.data.path() + QStringLiteral("/tolvane/audit.log");
    // Returns true only when a single line carries the event, the control id, the patient ID and
    // the receiver address together; the four pieces spread over different lines do not count.
    const auto has = [&](const char* event) {
        for (const QByteArray& line : tolvane::testing::contentOf(audit).split('\n'))
            if (line.contains(QByteArray("\"event\":\"") + event + '"') &&
                line.contains("\"control_id\":\"" + id.toUtf8() + '"') &&
                line.contains("\"patient_id\":\"M123456789\"") &&
                line.contains("\"receiver\":\"127.0.0.1:" + QByteArray::number(receiver.port()) + '"'))
                return true;
        return false;
    };
    // Each event is polled with waitFor rather than checked once, so an event written after the
    // click returns still counts.
    for (const char* event : {"referral_queued", "referral_sent", "referral_acknowledged"})
        EXPECT_TRUE(waitFor([&] { return has(event); })) << event << "\n"
                                                         << tolvane::testing::contentOf(audit).toStdString();
}

// The file names an unused port, so a message reaching this receiver proves that
// settings.hl7Receiver overrides the file. The receiver answers AR with text containing markup.
TEST(ReferralButton, OptionReceiverOverridesTheFileAndRejectionShowsTheReason) {
    TempDataHome data;
    TempConfigHome configHome;
    ErrorRecorder recorder;
    ReceiverProcess receiver({QStringLiteral("AR"), QStringLiteral("<b>Unknown</b> patient")});
    ASSERT_NE(receiver.port(), 0);
    configHome.write(config(tolvane::testing::unusedPort()));
    SkypeDesk desk;
    tolvane::ServerSettings settings = desk.settings();
    settings.hl7Receiver = tolvane::hl7::ReceiverAddress{QStringLiteral("127.0.0.1"), receiver.port()};
    TfrmServer w(settings);
    loadExamplePatient(w);
    button(w)->click();
    ASSERT_TRUE(receiver.waitForMessages(1));
    EXPECT_TRUE(waitFor([&] { return status(w)->text() == QStringLiteral("rejected: <b>Unknown</b> patient"); }))
        << status(w)->text().toStdString();
    // Because the label is plain text, "<b>" is shown literally, which is why the expected status
    // keeps the tags.
    EXPECT_EQ(status(w)->textFormat(), Qt::PlainText);  // the receiver's text, not markup
    EXPECT_TRUE(button(w)->toolTip().contains(QString::number(receiver.port()))) << button(w)->toolTip().toStdString();
}

TEST(ReferralButton, ReceiverDownShowsTheQueue) {
    TempDataHome data;
    TempConfigHome configHome;
    ErrorRecorder recorder;
    // Nothing listens on an unused port, so the referral stays in the outbox; its count of 1
    // matches the "(1 waiting)" in the status.
    configHome.write(config(tolvane::testing::unusedPort()));
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    loadExamplePatient(w);
    button(w)->click();
    EXPECT_TRUE(waitFor([&] { return status(w)->text() == QStringLiteral("queued, retrying (1 waiting)"); }))
        << status(w)->text().toStdString();
    EXPECT_EQ(w.referralSending().sender()->outbox().count(), 1);
}

TEST(ReferralButton, EachStepGoesToTheAuditTrail) {
    // The appended [audit] section sets syslog = false.
    DeskWithReceiver on({}, "[audit]\nsyslog = false\n");
    auto& receiver = on.receiver;
    ASSERT_NE(receiver.port(), 0);
    TfrmServer w(on.desk.settings());
    loadExamplePatient(w);
    button(w)->click();
    ASSERT_TRUE(receiver.waitForMessages(1));
    const QByteArray id = receiver.field(0, QStringLiteral("MSH.10")).toUtf8();
    const QString file = on.data.path() + QStringLiteral("/tolvane/audit.log");
    // The last event is waited for first; once it is present the file is read once, and the
    // earlier events must already be in it.
    ASSERT_TRUE(waitFor([&] { return tolvane::testing::contentOf(file).contains("referral_acknowledged"); }))
        << tolvane::testing::contentOf(file).constData();
    QByteArrayList referralLines;
    for (const QByteArray& line : tolvane::testing::contentOf(file).split('\n'))
        if (line.contains("\"referral_")) referralLines << line;
    // Exactly three lines containing "referral_ are allowed, and the loop then requires them in
    // the order queued, sent, acknowledged.
    ASSERT_EQ(referralLines.size(), 3) << tolvane::testing::contentOf(file).constData();
    const char* events[] = {"referral_queued", "referral_sent", "referral_acknowledged"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray& line = referralLines[i];
        EXPECT_TRUE(line.contains(events[i])) << line.constData();
        // The id is matched with its quotes so that a longer value merely containing it does not
        // pass.
        EXPECT_TRUE(line.contains("\"" + id + "\"")) << line.constData();
        EXPECT_TRUE(line.contains("\"M123456789\"")) << line.constData();
        EXPECT_TRUE(line.contains("127.0.0.1:" + QByteArray::number(receiver.port()))) << line.constData();
    }
}

// A refusal is told as every other status is: a screen reader reads it
// in the line's accessible description.
TEST(ReferralButton, AClearedPatientIsRefusedWithTheReason) {
    DeskWithReceiver on;
    ASSERT_NE(on.receiver.port(), 0);
    TfrmServer w(on.desk.settings());
    // No patient has been loaded, so the refusal comes at once without waitFor, and nothing
    // reaches the outbox.
    button(w)->click();  // the fields as cleared: "-"
    EXPECT_EQ(status(w)->text(), QStringLiteral("cannot send the referral: the patient has no ID"));
    EXPECT_EQ(status(w)->accessibleDescription(), status(w)->text());
    EXPECT_EQ(w.referralSending().sender()->outbox().count(), 0);
    EXPECT_TRUE(on.recorder.boxes().empty());
}

TEST(ReferralButton, AnOutboxThatCannotBeWrittenIsReportedOnTheLine) {
    DeskWithReceiver on;
    ASSERT_NE(on.receiver.port(), 0);
    TfrmServer w(on.desk.settings());
    // A file where the outbox directory should be: nothing can be queued.
    const QString outbox = w.referralSending().sender()->outbox().directory();
    QDir(outbox).removeRecursively();
    QFile blocker(outbox);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    loadExamplePatient(w);
    button(w)->click();
    EXPECT_TRUE(status(w)->text().startsWith(QStringLiteral("cannot store the referral: ")))
        << status(w)->text().toStdString();
    EXPECT_EQ(status(w)->accessibleDescription(), status(w)->text());
    EXPECT_TRUE(on.recorder.boxes().empty());
}

TEST(ReferralButton, AHeldReferralIsRetriedOrDiscardedFromTheWindow) {
    // In this test the receiver answers the first message as held with "Engine busy", acknowledges
    // the second and holds the third; the expected statuses below depend on that order.
    DeskWithReceiver on({QStringLiteral("AE,AA,AE"), QStringLiteral("Engine busy")});
    auto& receiver = on.receiver;
    ASSERT_NE(receiver.port(), 0);
    TfrmServer w(on.desk.settings());
    // Retry and Discard stay disabled until something is held, and again after the retry is
    // acknowledged.
    EXPECT_FALSE(retry(w)->isEnabled());
    EXPECT_FALSE(discard(w)->isEnabled());
    loadExamplePatient(w);
    button(w)->click();
    ASSERT_TRUE(waitFor([&] { return status(w)->text() == QStringLiteral("held by the hospital: Engine busy"); }))
        << status(w)->text().toStdString();
    EXPECT_TRUE(retry(w)->isEnabled());
    EXPECT_TRUE(discard(w)->isEnabled());

    retry(w)->click();
    ASSERT_TRUE(receiver.waitForMessages(2));
    // The status must name the second message's control id, the one the retry delivered.
    const QString id = receiver.field(1, QStringLiteral("MSH.10"));
    EXPECT_TRUE(waitFor([&] { return status(w)->text() == QStringLiteral("acknowledged, control id ") + id; }))
        << status(w)->text().toStdString();
    EXPECT_FALSE(retry(w)->isEnabled());
    EXPECT_FALSE(discard(w)->isEnabled());

    // A new click sends a third message, which is held again, so Retry becomes enabled once more.
    button(w)->click();
    ASSERT_TRUE(waitFor([&] { return retry(w)->isEnabled(); }));
    discard(w)->click();
    ASSERT_TRUE(receiver.waitForMessages(3));
    // The third message is read only to learn the control id that the "discarded" status must
    // name.
    const QString discarded = receiver.field(2, QStringLiteral("MSH.10"));
    EXPECT_EQ(status(w)->text(), QStringLiteral("discarded, control id ") + discarded);
    EXPECT_FALSE(discard(w)->isEnabled());
    EXPECT_EQ(w.referralSending().sender()->outbox().count(), 0);
    // After the discard the outbox is empty, and exactly two files are in the rejected directory
    // after the two holds in this test.
    EXPECT_EQ(QDir(w.referralSending().sender()->outbox().rejectedDirectory()).entryList(QDir::Files).size(), 2);
}

TEST(ReferralButton, BadReceiverInTheFileIsReportedAndLeavesItDisabled) {
    TempDataHome data;
    TempConfigHome configHome;
    ErrorRecorder recorder;
    // A receiver value without a port must give exactly one error box naming the bad value, and
    // leave the button disabled with "not configured".
    configHome.write("[hl7]\nreceiver=no-port-here\n");
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_TRUE(recorder.boxes()[0].text.contains(QStringLiteral("no-port-here")))
        << recorder.boxes()[0].text.toStdString();
    EXPECT_FALSE(button(w)->isEnabled());
    EXPECT_EQ(status(w)->text(), QStringLiteral("not configured"));
}

TEST(ReferralOption, HostAndPortForOneRun) {
    const char* none[] = {"tolvane"};
    EXPECT_EQ(tolvane::parseProgramOptions(1, none).hl7Receiver, std::nullopt);
    // Brackets around an IPv6 host are stripped: "[::1]:2575" gives host "::1" and port 2575. A
    // missing value or a value without a port throws tolvane::Error.
    const char* given[] = {"tolvane", "--hl7-receiver", "[::1]:2575"};
    EXPECT_EQ(tolvane::parseProgramOptions(3, given).hl7Receiver,
              (tolvane::hl7::ReceiverAddress{QStringLiteral("::1"), 2575}));
    const char* missing[] = {"tolvane", "--hl7-receiver"};
    EXPECT_THROW(tolvane::parseProgramOptions(2, missing), tolvane::Error);
    const char* bad[] = {"tolvane", "--hl7-receiver", "engine"};
    EXPECT_THROW(tolvane::parseProgramOptions(3, bad), tolvane::Error);
}

// Every group in the key table must appear in the usage text as [name], and every key at the start
// of a line indented by two spaces and followed by a space.
TEST(ReferralOption, HelpNamesTheOptionAndEveryKey) {
    const QString usage = tolvane::programUsage();
    EXPECT_TRUE(usage.contains(QLatin1String("--hl7-receiver HOST:PORT")));
    EXPECT_TRUE(usage.contains(QLatin1String("tolvane/tolvane.conf")));
    const tolvane::config::KeyTable table = tolvane::programKeyTable();
    for (const tolvane::config::GroupSpec& group : table.groups()) {
        EXPECT_TRUE(usage.contains(QLatin1Char('[') + group.name + QLatin1Char(']'))) << group.name.toStdString();
        for (const tolvane::config::KeySpec& key : group.keys)
            EXPECT_TRUE(usage.contains(QStringLiteral("\n  ") + key.key + QLatin1Char(' ')))
                << group.name.toStdString() << " " << key.key.toStdString();
    }
}

}  // namespace
