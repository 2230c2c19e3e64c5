// SPDX-License-Identifier: GPL-3.0-or-later
// The page "Skype Control" tells the operator what happens: the status line
// and "Hang up", driven through the real window on Qt's offscreen platform
// with the Skype client stand-in on an in-process desktop.
#include "app/servermain.h"
#include "tests/support/app_support.h"
#include "tests/support/case_name.h"
#include "tests/support/skype_desk.h"
#include "tools/skype-standin/skype_standin.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using tolvane::TfrmServer;
using tolvane::testing::ErrorRecorder;
using tolvane::testing::SkypeDesk;
using tolvane::testing::TempDataHome;
using tolvane::testing::waitFor;

namespace {

// A window on its desk, with a clock the test moves.
class SkypePage {
public:
    // desk is built before the body runs, so its settings can be copied. The clock lambda reads
    // the member now through this, so a test moves the window's time with "now +=".
    // NoClientAnswers passes 200 ms, well inside the 5 s that lineReads allows.
    explicit SkypePage(std::chrono::milliseconds attachAnswerTime = 5s) {
        tolvane::ServerSettings settings = desk.settings();
        settings.clock = [this] { return now; };
        settings.attachAnswerTime = attachAnswerTime;
        window = std::make_unique<TfrmServer>(settings);
        // The second tab is made current before show.
        window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
        window->show();
    }

    QLabel* line() const { return window->findChild<QLabel*>(QStringLiteral("Label8")); }
    QLabel* label(const char* name) const { return window->findChild<QLabel*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(QString::fromLatin1(name)); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Polls for up to 5 s and returns false on a timeout; callers wrap it in EXPECT and print the
    // current text.
    bool lineReads(const QString& text) const {
        return waitFor([&] { return line()->text() == text; }, 5s);
    }
    // The tooltip as the operator reads it.
    QString toolTip() const {
        QTextDocument doc;
        doc.setHtml(line()->toolTip());
        return doc.toPlainText();
    }
    // The id of the call the stand-in reported ringing.
    std::string ringingCall() const {
        static const QRegularExpression ringing(QStringLiteral("^>> CALL (\\d+) STATUS RINGING$"));
        for (const std::string& l : desk.standinLines()) {
            const auto m = ringing.match(QString::fromStdString(l));
            if (m.hasMatch()) return m.captured(1).toStdString();
        }
        return {};
    }
    // Attached, then "echo123" dialled and ringing; returns the call's id.
    std::string ringEcho() {
        click("Button1");
        EXPECT_TRUE(waitFor([&] { return window->skypeControl().Attached(); }));
        // The edit text of the combo is the name that Button2 dials.
        window->findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setEditText(QStringLiteral("echo123"));
        click("Button2");
        EXPECT_TRUE(lineReads(QStringLiteral("Ringing echo123…"))) << line()->text().toStdString();
        return ringingCall();
    }

    // Attached; returns once the stand-in answered the line's state.
    void attach() {
        click("Button1");
        EXPECT_TRUE(waitFor([&] { return desk.standinPrinted(">> CONNSTATUS ONLINE"); }));
    }
    bool printedSoon(const std::string& text) const {
        return waitFor([&] { return desk.standinPrinted(text); });
    }

    // Members are destroyed in reverse order, so window goes first, before desk and before the now
    // its clock lambda reads.
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<TfrmServer> window;
};

// --- Attach ----------------------------------------------------------------

struct AttachCase {
    const char* name;
    tolvane::phone::AttachAnswer answer;
    QString first;  // after "Step 1"
    QString then;   // after the stand-in's delayed second answer, if any
};

class AttachOutcome : public ::testing::TestWithParam<AttachCase> {};

TEST_P(AttachOutcome, StatusLineFollowsTheClient) {
    const AttachCase& c = GetParam();
    SkypePage page;
    tolvane::phone::StandinOptions options;
    options.attach = c.answer;
    options.attachDelay = 300ms;
    page.desk.startStandin(options);
    EXPECT_EQ(page.line()->text(), QStringLiteral("Not attached to Skype. Press Step 1."));
    page.click("Button1");
    EXPECT_TRUE(page.lineReads(c.first)) << page.line()->text().toStdString();
    if (!c.then.isEmpty()) {
        EXPECT_TRUE(page.lineReads(c.then)) << page.line()->text().toStdString();
    }
    EXPECT_FALSE(page.button("Button5")->isEnabled());
    EXPECT_TRUE(page.recorder.boxes().empty());
}

// The lambda turns each case's name into the test name; gtest accepts only letters, digits and
// underscores there, hence names such as "pending_then_allowed".
INSTANTIATE_TEST_SUITE_P(
    Table, AttachOutcome,
    ::testing::Values(
        AttachCase{"accepted", tolvane::phone::AttachAnswer::Accept, "Attached to Skype (protocol 4).", ""},
        AttachCase{"pending_then_allowed", tolvane::phone::AttachAnswer::Pending, "Waiting for Skype to allow access…",
                   "Attached to Skype (protocol 4)."},
        AttachCase{"refused", tolvane::phone::AttachAnswer::Refuse,
                   "Skype refused access. Allow it in Skype, then press Step 1.", ""},
        AttachCase{"unavailable_then_available", tolvane::phone::AttachAnswer::Unavailable,
                   "Skype is not available: not running or not signed in.", "Skype is available again. Press Step 1."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkypePage, NoClientAnswers) {
    SkypePage page(200ms);
    page.click("Button1");
    EXPECT_EQ(page.line()->text(), QStringLiteral("Looking for Skype…"));
    EXPECT_TRUE(page.lineReads(QStringLiteral("No answer from Skype. Is it running?")));
}

TEST(SkypePage, ProtocolTheClientSettles) {
    SkypePage page;
    tolvane::phone::StandinOptions options;
    options.highestProtocol = 1;
    page.desk.startStandin(options);
    page.click("Button1");
    EXPECT_TRUE(page.lineReads(QStringLiteral("Attached to Skype (protocol 1).")));
    // A call property protocol 1 may not read: refused, in operator words.
    ASSERT_TRUE(page.desk.standinSends("CALL 5 CONF_PARTICIPANTS_COUNT 2"));
    EXPECT_TRUE(page.lineReads(QStringLiteral("Not allowed with Skype protocol 1.")));
    EXPECT_NE(page.toolTip().indexOf(QLatin1String("CONF_PARTICIPANTS_COUNT")), -1) << page.toolTip().toStdString();
}

// --- A call ------------------------------------------------------------------

TEST(SkypePage, CallInProgressThenHungUp) {
    // Hang up is off before any call and comes on once the call rings.
    SkypePage page;
    page.desk.startStandin();
    EXPECT_FALSE(page.button("Button5")->isEnabled());
    const std::string id = page.ringEcho();
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(page.button("Button5")->isEnabled());

    // The far end picks up; the duration runs on its own.
    ASSERT_TRUE(page.desk.standinSends("CALL " + id + " STATUS INPROGRESS"));
    EXPECT_EQ(page.line()->text(), QStringLiteral("In call with echo123 (0:00)"));
    page.now += 65s;
    EXPECT_TRUE(page.lineReads(QStringLiteral("In call with echo123 (1:05)"))) << page.line()->text().toStdString();
    EXPECT_TRUE(page.button("Button5")->isEnabled());

    // The end text keeps the last duration, 1:05, because the clock has not moved since.
    page.click("Button5");
    EXPECT_TRUE(waitFor([&] { return page.desk.standinPrinted("<< SET CALL " + id + " STATUS FINISHED"); }));
    EXPECT_TRUE(page.lineReads(QStringLiteral("Call with echo123 ended (1:05).")));
    EXPECT_FALSE(page.button("Button5")->isEnabled());
    EXPECT_TRUE(page.recorder.boxes().empty());
}

TEST(SkypePage, FailedCallAsksForItsReason) {
    SkypePage page;
    page.desk.startStandin();
    const std::string id = page.ringEcho();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(page.desk.standinSends("CALL " + id + " STATUS FAILED"));
    EXPECT_FALSE(page.button("Button5")->isEnabled());
    EXPECT_TRUE(waitFor([&] { return page.desk.standinPrinted("<< GET CALL " + id + " FAILUREREASON"); }));
    // The stand-in knows no reason for it: 0.
    EXPECT_TRUE(page.lineReads(QStringLiteral("Call to echo123 failed: reason 0.")));
    ASSERT_TRUE(page.desk.standinSends("CALL " + id + " FAILUREREASON 3"));
    EXPECT_TRUE(page.lineReads(QStringLiteral("Call to echo123 failed: the other side is offline.")));
}

// The phone's own word on a call's media: the silence shows with its
// seconds, goes when sound comes back, and a call given up says why.
TEST(SkypePage, SilenceOfTheOtherSide) {
    SkypePage page;
    page.desk.startStandin();
    const std::string id = page.ringEcho();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(page.desk.standinSends("CALL " + id + " STATUS INPROGRESS"));
    // Ten seconds into the call, the phone reports 5 s of silence: the line shows 5 s and 0:10.
    // Three more seconds make both grow, to 8 s and 0:13, from the clock alone.
    page.now += 10s;
    ASSERT_TRUE(page.desk.standinSends("TOLVANE_CALL_MEDIA " + id + " SILENT 5"));
    EXPECT_TRUE(page.lineReads(QStringLiteral("No sound from echo123 for 5 s (in call, 0:10)")))
        << page.line()->text().toStdString();
    page.now += 3s;
    EXPECT_TRUE(page.lineReads(QStringLiteral("No sound from echo123 for 8 s (in call, 0:13)")))
        << page.line()->text().toStdString();
    // FLOWING puts the ordinary in-call text back, keeping the current duration.
    ASSERT_TRUE(page.desk.standinSends("TOLVANE_CALL_MEDIA " + id + " FLOWING"));
    EXPECT_TRUE(page.lineReads(QStringLiteral("In call with echo123 (0:13)"))) << page.line()->text().toStdString();

    // A call given up after a silence: LOST, then reason 5, then FAILED. The final text comes from
    // the reason, and hang-up is off.
    ASSERT_TRUE(page.desk.standinSends("TOLVANE_CALL_MEDIA " + id + " SILENT 5"));
    page.now += 25s;
    ASSERT_TRUE(page.desk.standinSends("TOLVANE_CALL_MEDIA " + id + " LOST"));
    ASSERT_TRUE(page.desk.standinSends("CALL " + id + " FAILUREREASON 5"));
    ASSERT_TRUE(page.desk.standinSends("CALL " + id + " STATUS FAILED"));
    EXPECT_TRUE(page.lineReads(QStringLiteral("Call to echo123 failed: the connection to the other side was lost.")))
        << page.line()->text().toStdString();
    EXPECT_FALSE(page.button("Button5")->isEnabled());
    EXPECT_TRUE(page.recorder.boxes().empty());
}

TEST(SkypePage, DialBeforeAttach) {
    SkypePage page;
    page.desk.startStandin();
    page.click("Button2");
    EXPECT_EQ(page.line()->text(), QStringLiteral("Not attached to Skype. Press Step 1 first."));
    EXPECT_FALSE(page.desk.standinPrinted("<< CALL echo123"));
}

// --- The phone program going and coming --------------------------------------

// The phone goes during a call while another rings in: both end, nothing is
// left to hang up or answer, and a dial says why it goes nowhere. It comes
// back, and the window attaches again by itself: Step 1 was pressed before.
TEST(SkypePage, ThePhoneGoesAndComesBack) {
    SkypePage page;
    page.desk.startStandin();
    const std::string id = page.ringEcho();
    ASSERT_TRUE(page.desk.standinSends("CALL " + id + " STATUS INPROGRESS"));
    // A second call rings in while the first is in progress.
    page.desk.standinCallsIn("dr.lee");
    ASSERT_TRUE(waitFor([&] { return page.label("Label11")->text() == QStringLiteral("Incoming call from dr.lee"); }));

    page.desk.stopStandin();
    EXPECT_TRUE(page.lineReads(QStringLiteral("Call to echo123 failed: the phone program stopped.")))
        << page.line()->text().toStdString();
    EXPECT_TRUE(page.label("Label11")->text().startsWith(QLatin1String("Missed call from dr.lee at ")))
        << page.label("Label11")->text().toStdString();
    EXPECT_EQ(page.label("Label10")->text(), QStringLiteral("Line: unknown until Skype is attached."));
    for (const char* button : {"Button5", "Button9", "Button10"}) EXPECT_FALSE(page.button(button)->isEnabled());
    EXPECT_FALSE(page.window->skypeControl().Attached());
    // A dial now names the stopped phone program instead of the plain not-attached hint.
    page.click("Button2");
    EXPECT_EQ(page.line()->text(), QStringLiteral("Not attached: the phone program stopped."));

    page.desk.startStandin();
    ASSERT_TRUE(waitFor([&] { return page.window->skypeControl().Attached(); }, 10s));
    EXPECT_TRUE(page.lineReads(QStringLiteral("Attached to Skype (protocol 4).")));
    EXPECT_EQ(std::count(page.desk.standinLines().begin(), page.desk.standinLines().end(), "<< PROTOCOL 4"), 2);
    EXPECT_TRUE(page.recorder.boxes().empty());
}

// Nobody asked for Skype: a phone coming is not attached unbidden.
TEST(SkypePage, APhoneComingIsNotAttachedUnasked) {
    // Step 1 is never pressed here. After a stop and a start plus a 1 s wait the window is still
    // not attached, and the status line keeps its first text.
    SkypePage page;
    page.desk.startStandin();
    page.desk.stopStandin();
    page.desk.startStandin();
    QTest::qWait(1000);
    EXPECT_FALSE(page.window->skypeControl().Attached());
    EXPECT_EQ(page.line()->text(), QStringLiteral("Not attached to Skype. Press Step 1."));
}

// --- A call coming in -----------------------------------------------------------

// What the page shows after the operator (or the far end) does something
// with a call from "dr.lee" that rings in.
struct IncomingCase {
    const char* name;
    // May be empty: then the call is only left to ring.
    std::function<void(SkypePage&, const std::string& id)> then;
    QString line;             // Label8
    QString incomingPattern;  // Label11, as a whole
    bool hangUp, answer, decline;
    std::vector<std::string> sent;  // "<< ..." lines, "#" standing for the call's id
};

class IncomingCall : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(IncomingCall, PageShowsItsState) {
    const IncomingCase& c = GetParam();
    SkypePage page;
    page.desk.startStandin();
    page.attach();
    // standinCallsIn returns the new call's number, kept as text for comparisons and for the "#"
    // substitution.
    const std::string id = std::to_string(page.desk.standinCallsIn("dr.lee"));
    ASSERT_TRUE(waitFor([&] { return page.label("Label11")->text() == QStringLiteral("Incoming call from dr.lee"); }))
        << page.label("Label11")->text().toStdString();
    if (c.then) c.then(page, id);
    // The pattern is anchored, so an empty pattern only matches an empty Label11.
    const QRegularExpression incoming(QRegularExpression::anchoredPattern(c.incomingPattern));
    // The three states change asynchronously, so they are awaited together; the checks below
    // repeat them one by one to report which one differs.
    EXPECT_TRUE(waitFor([&] {
        return page.line()->text() == c.line && incoming.match(page.label("Label11")->text()).hasMatch() &&
               page.button("Button5")->isEnabled() == c.hangUp;
    })) << page.line()->text().toStdString()
        << " / " << page.label("Label11")->text().toStdString();
    EXPECT_EQ(page.button("Button5")->isEnabled(), c.hangUp);
    EXPECT_EQ(page.button("Button9")->isEnabled(), c.answer);
    EXPECT_EQ(page.button("Button10")->isEnabled(), c.decline);
    for (std::string sent : c.sent) {
        // Only the first '#' is replaced. Every entry in the table has one; without it, find
        // returns npos and replace throws std::out_of_range.
        sent.replace(sent.find('#'), 1, id);
        EXPECT_TRUE(page.printedSoon(sent)) << sent;
    }
    EXPECT_TRUE(page.recorder.boxes().empty());
}

// After a decline or a miss, and while a call only rings, the status line keeps the attach text.
const QString kAttached = QStringLiteral("Attached to Skype (protocol 4).");

INSTANTIATE_TEST_SUITE_P(
    Table, IncomingCall,
    ::testing::Values(IncomingCase{"rings",
                                   {},
                                   kAttached,
                                   "Incoming call from dr\\.lee",
                                   false,
                                   true,
                                   true,
                                   {"<< GET CALL # TYPE", "<< GET CALL # PARTNER_HANDLE"}},
                      IncomingCase{"answered",
                                   [](SkypePage& page, const std::string&) { page.click("Button9"); },
                                   "In call with dr.lee (0:00)",
                                   "",
                                   true,
                                   false,
                                   false,
                                   {"<< SET CALL # STATUS INPROGRESS"}},
                      IncomingCase{"answered in the client",
                                   [](SkypePage& page, const std::string& id) {
                                       // The call is answered in the client, not through Button9,
                                       // so no SET line is expected.
                                       page.desk.standinCallBecomes(std::stoi(id), "INPROGRESS");
                                   },
                                   "In call with dr.lee (0:00)",
                                   "",
                                   true,
                                   false,
                                   false,
                                   {}},
                      IncomingCase{"answered, held, hung up: the held call ends",
                                   [](SkypePage& page, const std::string& id) {
                                       page.click("Button9");
                                       ASSERT_TRUE(page.lineReads(QStringLiteral("In call with dr.lee (0:00)")));
                                       // Hold is set by the client. Hanging up then ends the held
                                       // call with its duration, 0:00, since the clock never
                                       // moved.
                                       page.desk.standinCallBecomes(std::stoi(id), "LOCALHOLD");
                                       ASSERT_TRUE(page.lineReads(QStringLiteral("Call with dr.lee on hold (0:00)")));
                                       page.click("Button5");
                                   },
                                   "Call with dr.lee ended (0:00).",
                                   "",
                                   false,
                                   false,
                                   false,
                                   {"<< SET CALL # STATUS FINISHED"}},
                      IncomingCase{"declined",
                                   [](SkypePage& page, const std::string&) { page.click("Button10"); },
                                   kAttached,
                                   "",
                                   false,
                                   false,
                                   false,
                                   {"<< SET CALL # STATUS FINISHED"}},
                      IncomingCase{"missed",
                                   [](SkypePage& page, const std::string& id) {
                                       page.desk.standinCallBecomes(std::stoi(id), "MISSED");
                                   },
                                   kAttached,
                                   "Missed call from dr\\.lee at \\d\\d:\\d\\d",
                                   false,
                                   false,
                                   false,
                                   {}}),
    tolvane::testing::CaseName());

// A second call while one is on: it can be declined, and the first goes on.
TEST(SkypePage, SecondCallWhileInACall) {
    SkypePage page;
    page.desk.startStandin();
    const std::string first = page.ringEcho();
    ASSERT_TRUE(page.desk.standinSends("CALL " + first + " STATUS INPROGRESS"));
    const int second = page.desk.standinCallsIn("dr.lee");
    ASSERT_TRUE(waitFor([&] { return page.label("Label11")->text() == QStringLiteral("Incoming call from dr.lee"); }));
    // While another call is in progress, Answer is off but Decline stays on.
    EXPECT_FALSE(page.button("Button9")->isEnabled());
    EXPECT_TRUE(page.button("Button10")->isEnabled());
    page.click("Button10");
    // Only the second call is finished; the first keeps its in-call text, its hang-up button and
    // never gets a FINISHED.
    EXPECT_TRUE(page.printedSoon("<< SET CALL " + std::to_string(second) + " STATUS FINISHED"));
    EXPECT_TRUE(waitFor([&] { return page.label("Label11")->text().isEmpty(); }));
    EXPECT_EQ(page.line()->text(), QStringLiteral("In call with echo123 (0:00)"));
    EXPECT_TRUE(page.button("Button5")->isEnabled());
    EXPECT_FALSE(page.desk.standinPrinted("<< SET CALL " + first + " STATUS FINISHED"));
}

// --- The line's state ----------------------------------------------------------

TEST(SkypePage, LineStateFollowsTheClientsConnection) {
    SkypePage page;
    page.desk.startStandin();
    QLabel* line = page.label("Label10");
    EXPECT_EQ(line->text(), QStringLiteral("Line: unknown until Skype is attached."));
    page.attach();
    // Attaching makes the window ask for the connection state; the OFFLINE and CONNECTING changes
    // that follow show at once, without waiting.
    EXPECT_TRUE(page.desk.standinPrinted("<< GET CONNSTATUS"));
    EXPECT_TRUE(
        waitFor([&] { return line->text() == QStringLiteral("Line: registered with the telephone provider."); }));
    ASSERT_TRUE(page.desk.standinSends("CONNSTATUS OFFLINE"));
    EXPECT_EQ(line->text(), QStringLiteral("Line: not registered with the telephone provider."));
    ASSERT_TRUE(page.desk.standinSends("CONNSTATUS CONNECTING"));
    EXPECT_EQ(line->text(), QStringLiteral("Line: registering with the telephone provider…"));
}

// --- Faults --------------------------------------------------------------------

TEST(SkypePage, ClientErrorInOperatorWordsRawTextInTheTooltip) {
    SkypePage page;
    page.desk.startStandin();
    page.click("Button1");
    ASSERT_TRUE(waitFor([&] { return page.window->skypeControl().Attached(); }));
    page.window->findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setEditText(QString());
    page.click("Button2");
    EXPECT_TRUE(page.lineReads(QStringLiteral("No Skype name to call: type one first.")));
    EXPECT_EQ(page.toolTip(), QStringLiteral("ERROR 4 Empty target not allowed"));
}

// What the client sends is text: markup in it is shown, not obeyed.
TEST(SkypePage, ClientTextIsPlainText) {
    SkypePage page;
    page.desk.startStandin();
    const std::string id = page.ringEcho();
    // The client's text contains markup: a PlainText label shows the tags as typed, with a closing
    // period added, and the tooltip yields the same raw characters.
    ASSERT_TRUE(page.desk.standinSends("ERROR 501 <b>bold</b> & <img src=\"x.png\">"));
    EXPECT_TRUE(page.lineReads(QStringLiteral("Skype could not do that: <b>bold</b> & <img src=\"x.png\">.")));
    EXPECT_EQ(page.line()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page.toolTip(), QStringLiteral("ERROR 501 <b>bold</b> & <img src=\"x.png\">"));
}

// The texts fit the line at its stored font and size; a name too long for it
// gives way in the middle, and the whole text is in the tooltip.
TEST(SkypePage, TextsFitTheLine) {
    SkypePage page;
    page.desk.startStandin();
    const std::string id = page.ringEcho();
    QLabel* line = page.line();
    // The font size and geometry are exact stored values; the fit check below measures against
    // this width.
    EXPECT_EQ(line->font().pixelSize(), 15);
    EXPECT_EQ(line->geometry(), QRect(88, 300, 569, 24));
    EXPECT_EQ(page.button("Button5")->geometry(), QRect(296, 340, 153, 40));
    EXPECT_EQ(page.button("Button5")->text(), QStringLiteral("Hang up"));
    // The text fits when its advance width in the label's font is no wider than the contents
    // rectangle.
    const auto fits = [&] {
        return line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width();
    };
    EXPECT_TRUE(fits());
    // A text that fits gets no tooltip; only a shortened text carries the full one.
    EXPECT_TRUE(line->toolTip().isEmpty());

    // A 120-character name cannot fit the line, so the shown text keeps "Ringing nnn" but differs
    // from the full text, which moves to the tooltip.
    const QString longName(120, u'n');
    page.window->findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setEditText(longName);
    page.click("Button2");
    const QString full = QStringLiteral("Ringing %1…").arg(longName);
    EXPECT_TRUE(waitFor([&] { return line->text().startsWith(QLatin1String("Ringing nnn")); }));
    EXPECT_NE(line->text(), full);
    EXPECT_TRUE(fits()) << line->text().toStdString();
    EXPECT_EQ(page.toolTip(), full);
}

}  // namespace
