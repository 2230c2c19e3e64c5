// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: layout, start-up, tick, record service and the operator's
// buttons, on Qt's offscreen platform with a free port, a private data
// directory and an in-process desktop.
#include "app/servermain.h"
#include "record/big5_text.h"
#include "tests/support/app_support.h"
#include "tests/support/skype_desk.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tolvane::TfrmServer;
using tolvane::testing::ErrorRecorder;
using tolvane::testing::fetch;
using tolvane::testing::SkypeDesk;
using tolvane::testing::TempDataHome;
using tolvane::testing::waitFor;
using tolvane::testing::writeFile;

namespace {

// Looks up a named child of type T. A missing one records a failure and returns null instead of
// stopping the test, because ASSERT cannot be used in a function that returns a value.
template <class T = QWidget>
T* child(const TfrmServer& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Every item, in list order; the current text of an editable box need not be among them.
QStringList comboItems(const QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    return items;
}

// The seven patient fields, in the order kCleared and kExample use: name, gender, ID, phone,
// observation, allergy, severity.
QStringList patientTexts(const TfrmServer& w) {
    return {child<QLineEdit>(w, "Edit1")->text(),           child<QComboBox>(w, "ComboBox1")->currentText(),
            child<QLineEdit>(w, "Edit2")->text(),           child<QLineEdit>(w, "Edit3")->text(),
            child<QLineEdit>(w, "Edit4")->text(),           child<QLineEdit>(w, "Edit5")->text(),
            child<QComboBox>(w, "ComboBox3")->currentText()};
}

const QStringList kCleared{"-", "-", "-", "-", "-", "-", "-"};
// What Button4 fills in, and also the stored texts a window keeps when its start-up stops early.
const QStringList kExample{
    "Wendo Brask", "Male", "M123456789", "886-27183940", "headache, gastralgia, etc.", "Hypersensitivity to penicillin",
    "Severe"};

// --- Layout ------------------------------------------------------------------

struct ControlCase {
    const char* name;
    const char* className;
    // objectName of the control's parent page.
    const char* page;
    QRect geometry;  // empty size: a label, positioned only
    QString text;
};

class StoredLayout : public ::testing::TestWithParam<ControlCase> {};

TEST_P(StoredLayout, ControlAsStored) {
    TempDataHome home;
    ErrorRecorder recorder;
    tolvane::testing::PortBlocker blocker;  // FormCreate fails at once: stored texts stay
    SkypeDesk desk;
    // The desk's settings, with the port replaced by the blocked one.
    tolvane::ServerSettings settings = desk.settings();
    settings.port = blocker.port();
    TfrmServer w(settings);
    const ControlCase& c = GetParam();
    QWidget* widget = child(w, c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), c.className);
    EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), c.page);
    // Labels size to their text, so only their position is compared.
    if (c.geometry.size().isEmpty())
        EXPECT_EQ(widget->pos(), c.geometry.topLeft());
    else
        EXPECT_EQ(widget->geometry(), c.geometry);
    // Reads the text the way each widget kind holds it; a kind that matches none of these leaves
    // the text empty.
    QString text;
    if (auto* l = qobject_cast<QLabel*>(widget)) text = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(widget)) text = e->text();
    if (auto* b = qobject_cast<QComboBox*>(widget)) text = b->currentText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(widget)) text = p->toPlainText();
    if (auto* b = qobject_cast<QPushButton*>(widget)) text = b->text();
    EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredLayout,
    ::testing::Values(
        ControlCase{"Label1", "QLabel", "TabSheet2", QRect(80, 24, 0, 0), "Patient Name"},
        ControlCase{"Edit1", "QLineEdit", "TabSheet2", QRect(80, 40, 121, 21), "Wendo Brask"},
        ControlCase{"Label2", "QLabel", "TabSheet2", QRect(232, 24, 0, 0), "Gender"},
        ControlCase{"ComboBox1", "QComboBox", "TabSheet2", QRect(232, 40, 121, 21), "Male"},
        ControlCase{"Label3", "QLabel", "TabSheet2", QRect(392, 24, 0, 0), "ID"},
        ControlCase{"Edit2", "QLineEdit", "TabSheet2", QRect(392, 40, 129, 21), "M123456789"},
        ControlCase{"Label4", "QLabel", "TabSheet2", QRect(552, 24, 0, 0), "Phone Number"},
        ControlCase{"Edit3", "QLineEdit", "TabSheet2", QRect(552, 40, 145, 21), "886-27183940"},
        ControlCase{"Label5", "QLabel", "TabSheet2", QRect(80, 101, 0, 0), "Observation Value"},
        ControlCase{"Edit4", "QLineEdit", "TabSheet2", QRect(80, 117, 617, 21), "headache, gastralgia, etc."},
        ControlCase{"Label6", "QLabel", "TabSheet2", QRect(80, 184, 0, 0), "Drug Allergy Description"},
        ControlCase{"Edit5", "QLineEdit", "TabSheet2", QRect(80, 200, 409, 21), "Hypersensitivity to penicillin"},
        ControlCase{"Label7", "QLabel", "TabSheet2", QRect(520, 184, 0, 0), "Allergy severity"},
        ControlCase{"ComboBox3", "QComboBox", "TabSheet2", QRect(520, 200, 113, 21), "Severe"},
        ControlCase{"RichEdit1", "QPlainTextEdit", "TabSheet2", QRect(16, 288, 489, 153),
                    "HL7 patient records with XML"},
        ControlCase{"Memo1", "QPlainTextEdit", "TabSheet2", QRect(528, 352, 185, 89), "Local IP Address(es):"},
        ControlCase{"Button4", "QPushButton", "TabSheet2", QRect(528, 288, 185, 25),
                    "an example of Patient Information"},
        ControlCase{"Button3", "QPushButton", "TabSheet2", QRect(528, 320, 185, 25), "Clear all Patient Information"},
        ControlCase{"Button1", "QPushButton", "TabSheet1", QRect(88, 124, 569, 40), "Step 1: Attach Skype"},
        ControlCase{"Button2", "QPushButton", "TabSheet1", QRect(88, 188, 569, 40),
                    "Step 2: dial the following Skype name you assign"},
        ControlCase{"ComboBox2", "QComboBox", "TabSheet1", QRect(224, 248, 289, 32), "echo123"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Window, CaptionSizePagesAndSettings) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tolvane"));
    EXPECT_EQ(w.objectName(), QStringLiteral("TfrmServer"));
    // Size, minimum and maximum are all equal, so the window cannot be resized.
    EXPECT_EQ(w.size(), QSize(739, 478));
    EXPECT_EQ(w.minimumSize(), QSize(739, 478));  // fixed
    EXPECT_EQ(w.maximumSize(), QSize(739, 478));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowSystemMenuHint);

    auto* pages = child<QTabWidget>(w, "PageControl1");
    EXPECT_EQ(pages->geometry(), QRect(0, 0, 739, 478));
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->widget(0)->objectName(), QStringLiteral("TabSheet2"));
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Patient Information"));
    EXPECT_EQ(pages->widget(1)->objectName(), QStringLiteral("TabSheet1"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Skype Control"));
    EXPECT_EQ(pages->widget(2)->objectName(), QStringLiteral("TabSheet3"));
    EXPECT_EQ(pages->tabText(2), QStringLiteral("Settings"));
    EXPECT_EQ(pages->currentIndex(), 0);  // "Patient Information" shown
    // The tab bar takes no keyboard focus, so Tab moves between the fields only.
    EXPECT_EQ(pages->tabBar()->focusPolicy(), Qt::NoFocus);

    EXPECT_EQ(child(w, "Button1")->toolTip(),
              QStringLiteral("choose \"Allow this program to use Skype\" if prompt message appears"));
    EXPECT_TRUE(child<QPlainTextEdit>(w, "RichEdit1")->isReadOnly());
    EXPECT_TRUE(child<QPlainTextEdit>(w, "Memo1")->isReadOnly());
    EXPECT_EQ(comboItems(child<QComboBox>(w, "ComboBox1")), (QStringList{"Male", "Female"}));
    EXPECT_EQ(comboItems(child<QComboBox>(w, "ComboBox3")), (QStringList{"Severe", "Moderate", "Mild", "Unknown"}));
    for (const char* name : {"ComboBox1", "ComboBox2", "ComboBox3"}) {
        auto* c = child<QComboBox>(w, name);
        EXPECT_TRUE(c->isEditable()) << name;
        // NoInsert keeps typed text out of the item lists.
        EXPECT_EQ(c->insertPolicy(), QComboBox::NoInsert) << name;
    }
}

TEST(Window, Fonts) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    struct {
        const char* name;
        int pixels;
    } fonts[] = {{"Edit1", 11},   {"Label1", 11},  {"RichEdit1", 11}, {"Memo1", 11},
                 {"Button3", 11}, {"Button1", 19}, {"Button2", 19},   {"ComboBox2", 21}};
    for (const auto& f : fonts) {
        QWidget* c = child(w, f.name);
        // ensurePolished applies the style before the font is read.
        c->ensurePolished();
        EXPECT_EQ(c->font().pixelSize(), f.pixels) << f.name;
        EXPECT_EQ(c->font().family(), QStringLiteral("MS Sans Serif")) << f.name;
    }
}

TEST(Window, TabOrder) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    const QStringList tabStops{"Edit1", "ComboBox1", "Edit2",   "Edit3",   "Edit4",
                               "Edit5", "ComboBox3", "Button1", "Button2", "ComboBox2"};
    // Every control of the stored layout that Tab reaches, in focus-chain order.
    const QStringList controls{"Label1",  "Edit1",     "Label2",    "ComboBox1",   "Label3",  "Edit2",
                               "Label4",  "Edit3",     "Label5",    "Edit4",       "Label6",  "Edit5",
                               "Label7",  "ComboBox3", "RichEdit1", "Memo1",       "Button4", "Button3",
                               "Button1", "Button2",   "ComboBox2", "PageControl1"};
    // Walks the focus chain once round, starting and ending at Edit1. It keeps only listed
    // controls that accept Tab focus, so the labels and the page control drop out.
    QStringList named;
    QWidget* start = child(w, "Edit1");
    QWidget* at = start;
    do {
        if ((at->focusPolicy() & Qt::TabFocus) && controls.contains(at->objectName())) named << at->objectName();
        at = at->nextInFocusChain();
    } while (at != start);
    EXPECT_EQ(named, tabStops);
    // The read-only views and the two patient buttons can be reached by mouse only.
    for (const char* name : {"RichEdit1", "Memo1", "Button3", "Button4"})
        EXPECT_FALSE(child(w, name)->focusPolicy() & Qt::TabFocus) << name;
}

// --- FormCreate ----------------------------------------------------------------

TEST(WindowStart, FreshMachine) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    EXPECT_TRUE(recorder.boxes().empty());
    // A non-zero port shows that the record service is bound.
    EXPECT_NE(w.recordPort(), 0);
    // The history file exists, empty; the list is empty; the text stays.
    QFile f(home.historyPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray());
    EXPECT_EQ(w.dialHistory().path(), home.historyPath());
    auto* names = child<QComboBox>(w, "ComboBox2");
    EXPECT_EQ(names->count(), 0);
    EXPECT_EQ(names->currentText(), QStringLiteral("echo123"));
    // Every patient field "-".
    EXPECT_EQ(patientTexts(w), kCleared);
    // The address list: the desk's machine addresses, sorted, without 0.0.0.0
    // and loopback.
    EXPECT_EQ(child<QPlainTextEdit>(w, "Memo1")->toPlainText().split(u'\n'),
              (QStringList{"Server IP Address:", " ", "10.0.0.5", "198.51.100.20"}));
    // The view keeps its stored line until the first tick.
    EXPECT_EQ(fetch(w.recordPort()), "HL7 patient records with XML\r\n\r\n");
}

TEST(WindowStart, HistoryWhoseLastLineLacksALineEnd) {
    TempDataHome home;
    // Mixes CR LF and LF endings and ends with a line that has no ending.
    writeFile(home.historyPath(), "alice\r\nbob\ncarol");
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    EXPECT_TRUE(recorder.boxes().empty());
    auto* names = child<QComboBox>(w, "ComboBox2");
    // Each line becomes one entry, whatever its ending.
    EXPECT_EQ(comboItems(names), (QStringList{"alice", "bob", "carol"}));
    EXPECT_EQ(names->currentText(), QStringLiteral("echo123"));
    QFile f(home.historyPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("alice\r\nbob\ncarol"));  // not rewritten at start
}

TEST(WindowStart, BindFailureShowsTheErrorFirstAndKeepsTheStoredTexts) {
    TempDataHome home;
    // PortBlocker holds a port, so the window's bind to it fails.
    tolvane::testing::PortBlocker blocker;
    ErrorRecorder recorder;
    SkypeDesk desk;
    tolvane::ServerSettings settings = desk.settings();
    settings.port = blocker.port();
    TfrmServer w(settings);
    // The box came during creation, before the window is shown.
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(recorder.boxes()[0].caption, QStringLiteral("app_window_test"));
    EXPECT_EQ(recorder.boxes()[0].text, QStringLiteral("Could not bind socket. Address and port are already in use."));
    // Port 0 reports that nothing is served.
    EXPECT_EQ(w.recordPort(), 0);
    EXPECT_EQ(child<QPlainTextEdit>(w, "Memo1")->toPlainText(), QStringLiteral("Local IP Address(es):"));
    auto* names = child<QComboBox>(w, "ComboBox2");
    // The name list keeps its stored items.
    EXPECT_EQ(comboItems(names), (QStringList{"00", "01"}));
    EXPECT_EQ(names->currentText(), QStringLiteral("echo123"));
    EXPECT_EQ(patientTexts(w), kExample);
    EXPECT_FALSE(QFile::exists(home.historyPath()));  // step 4 not reached
    // Nobody can mistake this window for one that serves.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tolvane (not serving the record)"));
    for (const char* line : {"Label12", "Label13"})
        EXPECT_EQ(
            child<QLabel>(w, line)->text(),
            QStringLiteral("The record is not served: Could not bind socket. Address and port are already in use."))
            << line;
    // The window still opens and the timer still runs.
    w.show();
    // The view gets its first record within 3 s of show, so the timer started despite the failure;
    // no further box follows.
    EXPECT_TRUE(waitFor(
        [&] { return child<QPlainTextEdit>(w, "RichEdit1")->toPlainText().startsWith(QLatin1String("<?xml")); }, 3s));
    EXPECT_EQ(recorder.boxes().size(), 1u);
}

TEST(WindowStart, HistoryThatCannotBeCreated) {
    TempDataHome home;
    // A plain file where the data directory belongs makes the history file impossible to create.
    writeFile(home.path() + "/tolvane", "a file where the directory should be");
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text, "Cannot open file " + home.historyPath() + ".");
    // Steps 1 to 3 done, 5 and 6 not.
    EXPECT_NE(w.recordPort(), 0);
    EXPECT_EQ(child<QPlainTextEdit>(w, "Memo1")->toPlainText(),
              QStringLiteral("Server IP Address:\n \n10.0.0.5\n198.51.100.20"));
    EXPECT_EQ(comboItems(child<QComboBox>(w, "ComboBox2")), (QStringList{"00", "01"}));
    EXPECT_EQ(patientTexts(w), kExample);
}

TEST(WindowStart, AddressListOfMachinesWithFewAddresses) {
    struct {
        const char* machine;
        std::vector<std::uint32_t> addresses;
        QString memo;
    } cases[] = {
        {"no IPv4 address at all", {}, "Server IP Address:\n "},
        {"loopback only (a container, a network namespace)", {0x7F000001}, "Server IP Address:\n "},
        {"one address besides loopback", {0x7F000001, 0xC0000201}, "Server IP Address:\n \n192.0.2.1"},
    };
    // Each case gets a fresh data home, desk and window.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        TempDataHome home;
        ErrorRecorder recorder;
        SkypeDesk desk;
        tolvane::ServerSettings settings = desk.settings();
        // machineAddresses replaces the machine's address lookup, here with the case's list. The
        // memo's two header lines stay even when no address is left.
        settings.machineAddresses = [&] { return c.addresses; };
        TfrmServer w(settings);
        EXPECT_TRUE(recorder.boxes().empty());
        EXPECT_EQ(child<QPlainTextEdit>(w, "Memo1")->toPlainText(), c.memo);
    }
}

// --- Ticks, buttons, service -------------------------------------------------------

TEST(WindowTick, ViewAndServiceCarryTheRecord) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    w.show();  // the view takes records where it can be seen
    // Calling Timer1Timer directly makes one tick now instead of waiting for the timer.
    w.Timer1Timer();
    const QString view = child<QPlainTextEdit>(w, "RichEdit1")->toPlainText();
    EXPECT_TRUE(view.startsWith(QLatin1String("<?xml version='1.0' encoding='BIG5'?><HL7XML>")));
    // Nothing was entered, so every patient field is still the cleared -.
    for (const char* e : {"PID.5", "PID.8", "PID.3", "PID.13", "OBX.5", "AL1.3", "AL1.4"})
        EXPECT_TRUE(view.contains(QStringLiteral("<%1>-</%1>").arg(QLatin1String(e)))) << e;
    // The service sends the same record as the view, followed by two CR LF pairs.
    EXPECT_EQ(fetch(w.recordPort()), view.toStdString() + "\r\n\r\n");
}

TEST(WindowTick, TraditionalChineseReachesTheWireAsBig5) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    w.show();  // the view takes records where it can be seen
    // Traditional Chinese characters, an ampersand and an accented Latin letter in one name.
    child<QLineEdit>(w, "Edit1")->setText(QString::fromUtf16(u"\u9673\u5927\u6587 & Jos\u00E9"));
    w.Timer1Timer();
    const std::string wire = fetch(w.recordPort());
    // On the wire the Chinese characters travel as Big5 bytes, & as &amp;, and é as a numeric
    // character reference.
    EXPECT_NE(wire.find("<PID.5>\xB3\xAF\xA4\x6A\xA4\xE5 &amp; Jos&#xE9;</PID.5>"), std::string::npos);
    const QString view = child<QPlainTextEdit>(w, "RichEdit1")->toPlainText();
    // Decoding the wire from Big5 gives back the view's text plus the trailer.
    EXPECT_EQ(tolvane::fromBig5(QByteArray::fromStdString(wire)), view + "\r\n\r\n");
}

TEST(WindowTick, TimerTicksOnItsOwn) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    w.show();
    // There is no direct tick here: the window's own timer must produce a record within 3 s of
    // show.
    EXPECT_TRUE(waitFor(
        [&] { return child<QPlainTextEdit>(w, "RichEdit1")->toPlainText().startsWith(QLatin1String("<?xml")); }, 3s));
    EXPECT_NE(fetch(w.recordPort()).find("<PID.5>-</PID.5>"), std::string::npos);
}

// Where nobody sees the view (the window not shown, minimised, or the other
// page in front) ticks still publish each record, and the view catches up
// the moment it comes into sight.
QString viewText(const TfrmServer& w) { return child<QPlainTextEdit>(w, "RichEdit1")->toPlainText(); }

// Sets the patient name, then ticks once.
void tickWithName(TfrmServer& w, const QString& name) {
    child<QLineEdit>(w, "Edit1")->setText(name);
    w.Timer1Timer();
}

TEST(WindowTick, UnseenViewCatchesUpWhenShown) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    // Two ticks before the window is ever shown.
    tickWithName(w, QStringLiteral("Unseen One"));
    tickWithName(w, QStringLiteral("Unseen Two"));
    const std::string wire = fetch(w.recordPort());
    EXPECT_NE(wire.find("<PID.5>Unseen Two</PID.5>"), std::string::npos);
    // While unseen, the view still shows its stored text.
    EXPECT_EQ(viewText(w), QStringLiteral("HL7 patient records with XML"));
    w.show();
    // show alone brings the view up to the last record served.
    EXPECT_EQ(viewText(w).toStdString() + "\r\n\r\n", wire);
}

// A shown window's view follows the ticks; after `hide` it keeps its record
// while the service serves each new one, and `bringBack` brings it up to date
// at once, without waiting for the next tick.
void expectViewCatchesUp(TfrmServer& w, const std::function<void()>& hide, const std::function<void()>& bringBack) {
    w.show();
    tickWithName(w, QStringLiteral("Seen"));
    EXPECT_TRUE(viewText(w).contains(QLatin1String("<PID.5>Seen</PID.5>")));
    // From here on the view is out of sight, although the window still exists.
    hide();
    tickWithName(w, QStringLiteral("Unseen"));
    const std::string wire = fetch(w.recordPort());
    EXPECT_NE(wire.find("<PID.5>Unseen</PID.5>"), std::string::npos);
    EXPECT_TRUE(viewText(w).contains(QLatin1String("<PID.5>Seen</PID.5>")));
    // Bringing the view back updates it at once, with no tick in between.
    bringBack();
    EXPECT_EQ(viewText(w).toStdString() + "\r\n\r\n", wire);
    // Seen again, the view follows every tick.
    tickWithName(w, QStringLiteral("Seen again"));
    EXPECT_EQ(viewText(w).toStdString() + "\r\n\r\n", fetch(w.recordPort()));
    EXPECT_TRUE(viewText(w).contains(QLatin1String("<PID.5>Seen again</PID.5>")));
}

// Index 1 is the Skype Control page, which hides the view; index 0 brings Patient Information
// back.
TEST(WindowTick, ViewOnThePageBehindCatchesUpWhenBroughtToFront) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    auto* pages = child<QTabWidget>(w, "PageControl1");
    expectViewCatchesUp(
        w, [&] { pages->setCurrentIndex(1); }, [&] { pages->setCurrentIndex(0); });
}

TEST(WindowTick, MinimisedViewCatchesUpWhenRestored) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    expectViewCatchesUp(
        w, [&] { w.showMinimized(); }, [&] { w.showNormal(); });
}

TEST(WindowButtons, ExampleThenClear) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    // Button4 fills in the example; Button3 below resets every field to -.
    child<QPushButton>(w, "Button4")->click();
    EXPECT_EQ(patientTexts(w), kExample);
    w.Timer1Timer();
    std::string wire = fetch(w.recordPort());
    EXPECT_NE(wire.find("<PID.5>Wendo Brask</PID.5>"), std::string::npos);
    EXPECT_NE(wire.find("<AL1.4>Severe</AL1.4>"), std::string::npos);

    child<QPushButton>(w, "Button3")->click();
    EXPECT_EQ(patientTexts(w), kCleared);
    w.Timer1Timer();
    wire = fetch(w.recordPort());
    for (const char* e : {"PID.5", "PID.8", "PID.3", "PID.13", "OBX.5", "AL1.3", "AL1.4"})
        EXPECT_NE(wire.find(std::string("<") + e + ">-</" + e + ">"), std::string::npos) << e;
    // The cleared record still ends with two CR LF pairs.
    EXPECT_EQ(wire.substr(wire.size() - 4), "\r\n\r\n");
}

TEST(WindowTeardown, StopsTheServiceAndSavesNothing) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    auto w = std::make_unique<TfrmServer>(desk.settings());
    const std::uint16_t port = w->recordPort();
    // A client connection that is still open when the window goes.
    tolvane::testing::Client open(port);  // a connection still open at teardown
    const auto start = std::chrono::steady_clock::now();
    w.reset();
    // Teardown does not wait for the open connection: it finishes in under 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Connecting to the old port afterwards fails, which Client reports by throwing runtime_error.
    EXPECT_THROW(tolvane::testing::Client{port}, std::runtime_error);
    QFile f(home.historyPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The history file created at start stays empty: nothing was dialled, so nothing was saved.
    EXPECT_EQ(f.readAll(), QByteArray());
}

}  // namespace
