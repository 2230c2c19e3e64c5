// SPDX-License-Identifier: GPL-3.0-or-later
// The page "Settings" as the operator meets it: typed into from the
// keyboard, Apply, and what lands in the files; locked keys, errors beside
// the fields, labels and Tab in reading order, no keyring.

#include "app/settings_page.h"

#include "tests/support/app_support.h"
#include "tests/support/process_until.h"
#include "tests/support/receiver_process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Each test gets its own temporary directory. The system file, the user file, the account file and
// the XDG config home all sit inside it, so the autostart entry and every written file disappear
// when the fixture is destroyed.
class SettingsPageTest : public ::testing::Test {
protected:
    // qputenv changes the whole process environment, so it has to run before the test body builds
    // its SettingsPage.
    void SetUp() override {
        // No keyring: a bus address where nothing listens.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir_.path()) + "/no-bus");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/config"));
    }
    // ASSERT_TRUE inside a helper only leaves the helper; the test goes on, but the open failure
    // is still recorded as fatal.
    void writeFile(const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // An unreadable or absent file gives "(missing)" instead of an empty array, so an EXPECT_EQ on
    // content fails with a visible marker; the existence checks use QFile::exists instead.
    QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    // The user file and the account file sit under config/tolvane inside the XDG config home that
    // SetUp points at. system.conf sits outside it, directly in the directory.
    SettingsPage::Paths paths() {
        return {dir_.path() + "/system.conf", dir_.path() + "/config/tolvane/tolvane.conf",
                dir_.path() + "/config/tolvane/sip-account"};
    }
    // qobject_cast yields null when no control has that id or it is of another type. EXPECT is
    // used because ASSERT only compiles in functions returning void, so the id is reported and
    // null is returned.
    template <class T>
    T* control(SettingsPage& page, const char* id) {
        auto* c = qobject_cast<T*>(page.control(QString::fromLatin1(id)));
        EXPECT_TRUE(c) << id;
        return c;
    }
    // Clearing with selectAll plus Delete and typing with keyClicks sends real key events, one per
    // character, so whatever the page ties to edits runs as it would for an operator, unlike
    // setText.
    void type(SettingsPage& page, const char* id, const QString& text) {
        auto* edit = control<QLineEdit>(page, id);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    QTemporaryDir dir_;
    testing::ErrorRecorder errors_;
};

TEST_F(SettingsPageTest, TypedSettingsLandInTheOperatorsFilesOnApply) {
    // The system file both locks record.allow and gives its value; the page must show that value
    // but not let it be edited.
    writeFile(paths().system, "[locked]\nkeys = record.allow\n[record]\nallow = 127.0.0.1\n");
    SettingsPage page(paths());
    // Phone is declared as put in force live, which is why the status below names "Hospital:
    // Receiver" as waiting for the next start but never "Phone:".
    page.setAppliedLive({"Phone"});
    // The spy stores one entry per emission; entry [0][0] is the list of groups that changed.
    QSignalSpy applied(&page, &SettingsPage::applied);
    page.show();

    // The locked key: read-only, with the reason.
    auto* allow = control<QLineEdit>(page, "record.allow");
    EXPECT_FALSE(allow->isEnabled());
    EXPECT_EQ(allow->text(), "127.0.0.1");
    EXPECT_TRUE(allow->accessibleDescription().contains("locked by the administrator"));

    // A bad value: the error beside the field, Apply off.
    type(page, "hl7.receiver", "hospital");
    auto* error = page.findChild<QLabel*>("hl7.receiver.error");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().contains("HOST:PORT"));
    EXPECT_FALSE(page.applyButton()->isEnabled());

    type(page, "hl7.receiver", "127.0.0.1:2575");
    EXPECT_TRUE(error->text().isEmpty());
    control<QCheckBox>(page, "hl7.tls")->click();
    type(page, "account.address", "sip:alice@127.0.0.1:5060");
    control<QComboBox>(page, "account.transport")->setCurrentIndex(2);  // tcp
    control<QCheckBox>(page, "autostart")->click();
    ASSERT_TRUE(page.applyButton()->isEnabled());
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);

    // Only the changed keys land in the user file, as sections split by a blank line; the locked
    // record.allow stays in the system file, and phone.account_file points at the default account
    // path.
    EXPECT_EQ(read(paths().user), "[hl7]\nreceiver = 127.0.0.1:2575\ntls = true\n\n[phone]\naccount_file = " +
                                      QFile::encodeName(paths().defaultAccount) + "\n");
    const QByteArray account = read(paths().defaultAccount);
    EXPECT_TRUE(account.contains("<sip:alice@127.0.0.1:5060>;transport=tcp\n")) << account.toStdString();
    // The masked bits must be zero: neither group nor others may read the account file.
    EXPECT_EQ(QFile::permissions(paths().defaultAccount) & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(QFile::exists(dir_.path() + "/config/autostart/org.tolvane.Tolvane.desktop"));
    EXPECT_TRUE(page.status().contains("next start")) << page.status().toStdString();
    EXPECT_TRUE(page.status().contains("Hospital: Receiver")) << page.status().toStdString();
    // The phone's changes are put in force at once: they do not wait.
    EXPECT_FALSE(page.status().contains("Phone:")) << page.status().toStdString();
    ASSERT_EQ(applied.size(), 1);
    // Exactly these three groups, in this order, from a single Apply.
    EXPECT_EQ(applied[0][0].toStringList(), (QStringList{"Phone", "Hospital", "Login"}));

    // Applying again with nothing changed leaves the file as it is.
    const QByteArray before = read(paths().user);
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);
    EXPECT_EQ(read(paths().user), before);
    EXPECT_EQ(applied.size(), 1);  // nothing changed, nothing to put in force
    // Unticking autostart and applying removes the desktop entry that the first Apply created
    // under the XDG config home.
    control<QCheckBox>(page, "autostart")->click();
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(dir_.path() + "/config/autostart/org.tolvane.Tolvane.desktop"));
}

TEST_F(SettingsPageTest, WithoutAKeyringThePasswordGoesNowhereUntilTheOperatorChoosesTheFile) {
    SettingsPage page(paths());
    page.show();
    type(page, "account.address", "sip:alice@127.0.0.1");
    type(page, "account.password", "s3cret");
    // The bus has no listener, so the password cannot be kept. The whole Apply is held back: not
    // even the typed address reaches the user or the account file.
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);
    EXPECT_FALSE(page.keyringNote().isEmpty());
    EXPECT_FALSE(QFile::exists(paths().defaultAccount));
    EXPECT_FALSE(QFile::exists(paths().user));

    // The opt-in box is visible after the failed save; ticking it lets the next Apply put the
    // password in the account file as an auth_pass parameter.
    auto* inFile = control<QCheckBox>(page, "account.password_in_file");
    EXPECT_TRUE(inFile->isVisible());
    inFile->click();
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);
    EXPECT_TRUE(read(paths().defaultAccount).contains(";auth_pass=s3cret"));
    EXPECT_EQ(QFile::permissions(paths().defaultAccount) & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_FALSE(read(paths().user).contains("s3cret"));
    // The password field is emptied after Apply, so the secret is not left on screen.
    EXPECT_TRUE(control<QLineEdit>(page, "account.password")->text().isEmpty());

    // Another change to the account, the password not typed again: it stays.
    type(page, "account.auth_user", "alice-auth");
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);
    const QByteArray account = read(paths().defaultAccount);
    EXPECT_TRUE(account.contains(";auth_user=alice-auth") && account.contains(";auth_pass=s3cret"))
        << account.toStdString();
}

// "Test connection" reaches the receiver the page names, before Apply, and
// says so; the receiver gets no message.
TEST_F(SettingsPageTest, TestConnectionReachesTheReceiverOnThePageAndSendsNothing) {
    testing::ReceiverProcess receiver;
    ASSERT_NE(receiver.port(), 0);
    SettingsPage page(paths());
    page.show();
    auto* test = page.findChild<QPushButton*>("hl7.receiver.test");
    ASSERT_TRUE(test);
    EXPECT_EQ(test->accessibleName(), "Test connection");
    QTest::mouseClick(test, Qt::LeftButton);
    // With no receiver typed, the result is reported at once, without any connection attempt.
    EXPECT_EQ(page.receiverTestResult(), "No receiver is set.");

    // The address is only typed, not applied: the test uses the field's current value.
    type(page, "hl7.receiver", QStringLiteral("127.0.0.1:%1").arg(receiver.port()));
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(testing::ProcessUntil([&] { return page.receiverTestResult().startsWith("Connected"); }, 15000))
        << page.receiverTestResult().toStdString();
    EXPECT_EQ(page.receiverTestResult(),
              QStringLiteral("Connected to 127.0.0.1:%1. Nothing was sent.").arg(receiver.port()));

    // Nothing listening there: said, not hidden.
    type(page, "hl7.receiver", QStringLiteral("127.0.0.1:%1").arg(testing::unusedPort()));
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(testing::ProcessUntil([&] { return page.receiverTestResult().startsWith("Not connected"); }, 15000))
        << page.receiverTestResult().toStdString();
    // The predicate is never true, so this only keeps events running for the whole timeout,
    // letting any late message reach the receiver before it is checked.
    testing::ProcessUntil([] { return false; }, 200);
    EXPECT_TRUE(receiver.messages().empty());
    EXPECT_FALSE(QFile::exists(paths().user));  // a test is no Apply
}

// "Test" registers the account as applied (tests/standin has it against
// Kamailio); before that it says what is missing.
TEST_F(SettingsPageTest, ThePhoneTestSaysWhatIsMissing) {
    SettingsPage page(paths());
    page.show();
    auto* test = page.findChild<QPushButton*>("account.test");
    ASSERT_TRUE(test);
    EXPECT_EQ(test->accessibleName(), "Test the phone account");
    QTest::mouseClick(test, Qt::LeftButton);
    // Two distinct refusals: nothing set at all, then an address typed but not yet applied.
    EXPECT_EQ(page.phoneTestResult(), "Not tested: no phone account is set, or the phone is turned off.");
    type(page, "account.address", "sip:alice@127.0.0.1");
    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_EQ(page.phoneTestResult(), "Apply first: the test registers the account as applied.");
}

TEST_F(SettingsPageTest, EveryFieldHasALabelAndANameAndTabFollowsReadingOrder) {
    SettingsPage page(paths());
    page.show();
    QStringList expected;
    // The expected Tab order is built from the section table; the two test buttons are inserted
    // right after the fields they sit beside, hl7.receiver and phone.start.
    for (const SettingsSection& s : settingsSections())
        for (const SettingsField& f : s.fields) {
            expected << f.id;
            if (f.id == u"hl7.receiver") expected << QStringLiteral("hl7.receiver.test");
            if (f.id == u"phone.start") expected << QStringLiteral("account.test");
            QWidget* c = page.control(f.id);
            ASSERT_TRUE(c) << f.id.toStdString();
            EXPECT_EQ(c->accessibleName(), f.label) << f.id.toStdString();
            // The lambda is invoked in place. A checkbox counts as labelled by its own text; any
            // other control needs some QLabel whose buddy it is.
            const bool labelled = qobject_cast<QCheckBox*>(c) ? qobject_cast<QCheckBox*>(c)->text() == f.label : [&] {
                for (QLabel* l : page.findChildren<QLabel*>())
                    if (l->buddy() == c) return true;
                return false;
            }();
            EXPECT_TRUE(labelled) << f.id.toStdString();
        }
    QStringList order;
    QWidget* start = page.control(expected.first());
    QWidget* at = start;
    // The walk goes once round Qt's circular focus chain and stops on returning to the first
    // control.
    do {
        // Labels, Apply and other widgets outside the expected list are skipped, and so is any
        // widget that Tab does not stop on.
        if (expected.contains(at->objectName()) && (at->focusPolicy() & Qt::TabFocus)) order << at->objectName();
        at = at->nextInFocusChain();
    } while (at != start);
    // The lists are compared as joined strings so that a failure prints both orders in full.
    EXPECT_EQ(order.join(u' ').toStdString(), expected.join(u' ').toStdString());
}

}  // namespace
}  // namespace tolvane
