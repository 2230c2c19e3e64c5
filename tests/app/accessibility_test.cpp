// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a screen reader and the keyboard meet it, through Qt's
// accessibility interface (QAccessible) on the offscreen platform: every
// control's name says what it is for, the status lines tell their current
// text, Tab walks the controls in the order they are read, Enter in the
// name box dials and Escape does nothing. (That a change is announced needs
// a platform with an accessibility bridge: tests/app/atspi_test.py.)
#include "app/servermain.h"
#include "tests/support/app_support.h"
#include "tests/support/skype_desk.h"
#include "tools/skype-standin/skype_standin.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <map>
#include <string>

using tolvane::TfrmServer;
using tolvane::testing::ErrorRecorder;
using tolvane::testing::SkypeDesk;
using tolvane::testing::TempDataHome;
using tolvane::testing::waitFor;

namespace {

QString accessible(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(text) : QString();
}

class Window {
public:
    Window() {
        window = std::make_unique<TfrmServer>(desk.settings());
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    template <class W = QWidget>
    W* get(const char* name) const {
        return window->findChild<W*>(QString::fromLatin1(name));
    }
    void page(int index) { get<QTabWidget>("PageControl1")->setCurrentIndex(index); }
    void attach() {
        desk.startStandin();
        QTest::mouseClick(get<QAbstractButton>("Button1"), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return desk.standinPrinted(">> CONNSTATUS ONLINE"); }));
    }
    // The names of the widgets Tab reaches, one press after another from
    // `first`.
    QStringList tabOrder(const char* first, int presses) {
        get(first)->setFocus(Qt::TabFocusReason);
        QStringList order{QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString()};
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // The name box's line edit stands for the box.
            while (focus && focus->objectName().isEmpty()) focus = focus->parentWidget();
            order << (focus ? focus->objectName() : QString());
        }
        return order;
    }

    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    std::unique_ptr<TfrmServer> window;
};

// What each control is for, as a screen reader reads it.
TEST(Accessibility, EveryControlSaysWhatItIsFor) {
    Window w;
    const std::map<std::string, QString> names{
        {"Edit1", "Patient name"},
        {"ComboBox1", "Gender"},
        {"Edit2", "Patient ID"},
        {"Edit3", "Phone number"},
        {"Edit4", "Observation value"},
        {"Edit5", "Drug allergy description"},
        {"ComboBox3", "Allergy severity"},
        {"Button6", "Send referral"},
        {"Label9", "referral status"},
        {"RichEdit1", "record view"},
        {"Memo1", "local IP addresses"},
        {"Button4", "an example of Patient Information: fill in the example patient"},
        {"Button3", "Clear all Patient Information"},
        {"Button1", "Step 1: Attach Skype"},
        {"Button2", "Step 2: dial the Skype name in the name box"},
        {"ComboBox2", "Skype name to dial"},
        {"Label8", "Skype status"},
        {"Button5", "Hang up the current call"},
        {"Label10", "telephone line state"},
        {"Label11", "incoming call"},
        {"Button9", "Answer the incoming call"},
        {"Button10", "Decline the incoming call"},
    };
    for (const auto& [name, expected] : names) {
        QWidget* widget = w.get(name.c_str());
        ASSERT_NE(widget, nullptr) << name;
        // A combo box names itself by its text (Qt on Linux); what it is for
        // is the name of its line edit, which takes the focus.
        if (auto* box = qobject_cast<QComboBox*>(widget)) widget = box->lineEdit();
        EXPECT_EQ(accessible(widget, QAccessible::Name), expected) << name;
    }
    // The captions above the patient fields are their labels.
    for (int n = 1; n <= 7; ++n) {
        const QLabel* caption = w.get<QLabel>(QStringLiteral("Label%1").arg(n).toLatin1().constData());
        ASSERT_NE(caption->buddy(), nullptr) << n;
    }
    // And nothing the operator can reach or read is left nameless.
    for (QWidget* widget : w.window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                             qobject_cast<QComboBox*>(widget) || qobject_cast<QLabel*>(widget) ||
                             qobject_cast<QPlainTextEdit*>(widget);
        if (!control || widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        EXPECT_FALSE(accessible(widget, QAccessible::Name).isEmpty()) << widget->objectName().toStdString();
    }
    // The attach button's hint is its description.
    EXPECT_EQ(accessible(w.get("Button1"), QAccessible::Description),
              QStringLiteral("choose \"Allow this program to use Skype\" if prompt message appears"));
}

// A status line's name says which line it is; what it says now is its
// description, whole even where the line shows it cut.
TEST(Accessibility, StatusLinesTellTheirText) {
    Window w;
    w.page(1);
    for (const char* line : {"Label8", "Label9", "Label10", "Label11"})
        EXPECT_EQ(accessible(w.get(line), QAccessible::Description), w.get<QLabel>(line)->text()) << line;
    EXPECT_EQ(accessible(w.get("Label9"), QAccessible::Description), QStringLiteral("not configured"));

    w.attach();
    EXPECT_EQ(accessible(w.get("Label8"), QAccessible::Description), QStringLiteral("Attached to Skype (protocol 4)."));
    EXPECT_EQ(accessible(w.get("Label10"), QAccessible::Description),
              QStringLiteral("Line: registered with the telephone provider."));
    w.desk.standinCallsIn("dr.lee");
    EXPECT_TRUE(waitFor([&] {
        return accessible(w.get("Label11"), QAccessible::Description) == QStringLiteral("Incoming call from dr.lee");
    }));

    const QString longName(120, u'n');
    w.get<QComboBox>("ComboBox2")->setEditText(longName);
    QTest::mouseClick(w.get<QAbstractButton>("Button2"), Qt::LeftButton);
    const QString whole = QStringLiteral("Ringing %1…").arg(longName);
    EXPECT_TRUE(waitFor([&] { return accessible(w.get("Label8"), QAccessible::Description) == whole; }));
    EXPECT_NE(w.get<QLabel>("Label8")->text(), whole);
}

// Tab goes top to bottom on each page; disabled buttons are passed over.
TEST(Accessibility, TabWalksThePagesInReadingOrder) {
    Window w;
    EXPECT_EQ(w.tabOrder("Edit1", 6),
              (QStringList{"Edit1", "ComboBox1", "Edit2", "Edit3", "Edit4", "Edit5", "ComboBox3"}));
    w.page(1);
    w.attach();
    EXPECT_EQ(w.tabOrder("Button1", 2), (QStringList{"Button1", "Button2", "ComboBox2"}));
    w.desk.standinCallsIn("dr.lee");
    ASSERT_TRUE(waitFor([&] { return w.get("Button9")->isEnabled(); }));
    EXPECT_EQ(w.tabOrder("Button9", 4), (QStringList{"Button9", "Button10", "Button1", "Button2", "ComboBox2"}));
}

// Enter in the name box dials it: the dial button is the page's default.
TEST(Accessibility, EnterInTheNameBoxDials) {
    Window w;
    w.page(1);
    w.attach();
    EXPECT_TRUE(w.get<QPushButton>("Button2")->isDefault());
    QComboBox* box = w.get<QComboBox>("ComboBox2");
    box->lineEdit()->setFocus();
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("echo123"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return w.desk.standinPrinted("<< CALL echo123"); }));
    EXPECT_EQ(box->currentText(), QStringLiteral("echo123"));
}

// Escape, wherever the focus is, ends no call, closes nothing and clears
// nothing.
TEST(Accessibility, EscapeDoesNothing) {
    Window w;
    w.page(1);
    w.attach();
    QComboBox* box = w.get<QComboBox>("ComboBox2");
    box->setEditText(QStringLiteral("echo123"));
    QTest::mouseClick(w.get<QAbstractButton>("Button2"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w.get("Button5")->isEnabled(); }));
    const int incoming = w.desk.standinCallsIn("dr.lee");
    ASSERT_TRUE(waitFor([&] { return w.get("Button10")->isEnabled(); }));
    const QString line = w.get<QLabel>("Label8")->text();
    for (const char* name : {"Button10", "Button1", "Button2", "ComboBox2", "Button5"}) {
        w.get(name)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    w.page(0);
    const tolvane::Patient before = w.window->patientFields();
    for (const char* name : {"Edit1", "ComboBox1", "ComboBox3"}) {
        w.get(name)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    QTest::qWait(100);
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_EQ(w.get<QLabel>("Label8")->text(), line);
    EXPECT_EQ(box->currentText(), QStringLiteral("echo123"));
    const tolvane::Patient after = w.window->patientFields();
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.gender, before.gender);
    EXPECT_EQ(after.allergySeverity, before.allergySeverity);
    for (const std::string& l : w.desk.standinLines()) EXPECT_EQ(l.find("STATUS FINISHED"), std::string::npos) << l;
    EXPECT_TRUE(w.get("Button10")->isEnabled()) << "the call from " << incoming << " is still coming in";
}

}  // namespace
