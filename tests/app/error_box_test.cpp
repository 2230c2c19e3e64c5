// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that handles an exception escaping a handler.
#include "app/error_box.h"

#include "common/error.h"
#include "common/exception_handler.h"
#include "tests/support/app_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

using tolvane::testing::ErrorRecorder;
using tolvane::testing::waitFor;

namespace {

struct TextCase {
    QString message;
    QString text;
};

class ErrorBoxText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorBoxText, FullStopWhenTheLastCharacterSortsAfterIt) {
    EXPECT_EQ(tolvane::errorBoxText(GetParam().message), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorBoxText,
    ::testing::Values(TextCase{"Cannot open file /x/wendo_temp.txt", "Cannot open file /x/wendo_temp.txt."},
                      TextCase{"Address and port are already in use.", "Address and port are already in use."},
                      TextCase{"abc/", "abc/."},                            // '/' sorts after '.'
                      TextCase{"abc0", "abc0."}, TextCase{"abc-", "abc-"},  // '-' sorts before '.'
                      TextCase{"abc)", "abc)"}, TextCase{"abc!", "abc!"}, TextCase{"abc ", "abc "},
                      TextCase{QString::fromUtf16(u"\u932F\u8AA4"), QString::fromUtf16(u"\u932F\u8AA4.")},
                      TextCase{"", ""}));

TEST(ErrorBox, CaptionIsTheExecutablesBaseName) {
    EXPECT_EQ(tolvane::errorBoxCaption(), QStringLiteral("app_error_box_test"));
}

TEST(ErrorBox, ExceptionEscapingAGuardedTickIsShownAndTheProgramGoesOn) {
    ErrorRecorder recorder;
    bool after = false;
    QTimer::singleShot(0, tolvane::guardedSlot([] { throw tolvane::Error("Tick failed"); }));
    QTimer::singleShot(5, [&] { after = true; });
    ASSERT_TRUE(waitFor([&] { return after; }));
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].caption, QStringLiteral("app_error_box_test"));
    EXPECT_EQ(recorder.boxes()[0].text, QStringLiteral("Tick failed."));
}

// A handler with a member slot, as the window connects its buttons.
class Clicked : public QObject {
public:
    void click() { throw std::runtime_error("Click failed"); }
};

TEST(ErrorBox, ExceptionEscapingAGuardedClickHandler) {
    ErrorRecorder recorder;
    QPushButton button;
    Clicked handler;
    QObject::connect(&button, &QPushButton::clicked, &handler, tolvane::guardedSlot(&handler, &Clicked::click));
    // A click delivered as an event, the way the platform delivers it.
    QTimer::singleShot(0, &button, [&] { button.animateClick(); });
    ASSERT_TRUE(waitFor([&] { return !recorder.boxes().empty(); }));
    EXPECT_EQ(recorder.boxes()[0].text, QStringLiteral("Click failed."));
}

TEST(ErrorBox, ExceptionFromAnotherThreadIsShownOnTheGuiThread) {
    ErrorRecorder recorder;
    std::thread([] {
        try {
            throw tolvane::Error("Connection failed");
        } catch (...) {
            tolvane::reportException(std::current_exception());
        }
    }).join();
    EXPECT_TRUE(recorder.boxes().empty());  // not yet: queued for the GUI thread
    ASSERT_TRUE(waitFor([&] { return !recorder.boxes().empty(); }));
    EXPECT_EQ(recorder.boxes()[0].text, QStringLiteral("Connection failed."));
}

// What a library caught at its own boundary (a call from the session bus)
// reaches the same box once the application object exists.
TEST(ErrorBox, ExceptionsCaughtInTheLibrariesGoToTheBox) {
    ErrorRecorder recorder;
    tolvane::handleException(std::make_exception_ptr(tolvane::Error("Bus call failed")));
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text, QStringLiteral("Bus call failed."));
}

TEST(ErrorBox, GuardedRunsCodeOutsideTheEventLoop) {
    ErrorRecorder recorder;
    bool ranOn = false;
    tolvane::guarded([] { throw 42; });
    tolvane::guarded([&] { ranOn = true; });
    EXPECT_TRUE(ranOn);
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text, QStringLiteral("Unknown exception."));
}

// Standard error captured into a temporary file while it lives.
class CapturedStandardError {
public:
    CapturedStandardError() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~CapturedStandardError() {
        restore();
        std::fclose(file_);
    }
    // Restores standard error and returns what was written to it.
    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(char(c));
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

// The real box, no recorder: on the offscreen platform nobody could press
// OK, so the box must not open. A box that did open would run its own event
// loop; the timer below fires inside it, notes the box and closes it, so the
// test fails instead of hanging.
TEST(StandardErrorBox, OffscreenWritesToStandardErrorAndReturns) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    bool boxOpened = false;
    QObject scope;  // the timer goes with the test
    QTimer::singleShot(0, &scope, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxOpened = true;
            box->close();
        }
    });
    CapturedStandardError captured;
    tolvane::guarded([] { throw tolvane::Error("Could not bind socket. Address and port are already in use"); });
    const std::string written = captured.text();
    EXPECT_FALSE(boxOpened);
    EXPECT_EQ(written, "app_error_box_test: Could not bind socket. Address and port are already in use.\n");
}

}  // namespace
