// SPDX-License-Identifier: GPL-3.0-or-later
// A call ringing in off the page: the desktop notification through a real
// notification server (dunst on the test's private bus and display), its
// actions, and the window's own signs.
#include "app/error_box.h"
#include "app/incoming_call_alert.h"
#include "app/incoming_call_notice.h"
#include "tests/support/app_support.h"
#include "tests/support/notification_server.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tolvane::IncomingCallAlert;
using tolvane::IncomingCallNotice;
using tolvane::testing::NotificationServer;
using tolvane::testing::waitFor;

namespace {

class Notice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!NotificationServer::Installed())
            GTEST_SKIP() << "dunst or Xvfb is missing (Debian: dunst, xvfb; installed by scripts/deps)";
        server = std::make_unique<NotificationServer>();
        ASSERT_TRUE(server->Ready()) << "dunst did not start";
    }
    std::unique_ptr<NotificationServer> server;
};

// Each action does what its button does, and the notification goes once the
// call stops ringing.
TEST_F(Notice, ActionsReachTheWindowAndCloseEndsIt) {
    for (const QString& action : {QStringLiteral("answer"), QStringLiteral("decline")}) {
        IncomingCallNotice notice;
        QSignalSpy answered(&notice, &IncomingCallNotice::answerChosen);
        QSignalSpy declined(&notice, &IncomingCallNotice::declineChosen);
        notice.show(QStringLiteral("doctor <b>on call</b>"));
        ASSERT_TRUE(waitFor([&] { return server->Displayed() == 1; }, 10s)) << action.toStdString();
        ASSERT_TRUE(server->Choose(action));
        ASSERT_TRUE(waitFor([&] { return answered.count() + declined.count() > 0; }, 10s)) << action.toStdString();
        EXPECT_TRUE(server->Offered().contains(QLatin1String("#Answer"))) << server->Offered().toStdString();
        EXPECT_TRUE(server->Offered().contains(QLatin1String("#Decline"))) << server->Offered().toStdString();
        EXPECT_EQ(answered.count(), action == QLatin1String("answer") ? 1 : 0);
        EXPECT_EQ(declined.count(), action == QLatin1String("decline") ? 1 : 0);
        // Answered or declined: the call stops ringing, and the window closes it.
        notice.close();
        EXPECT_TRUE(waitFor([&] { return server->Displayed() == 0; }, 10s)) << action.toStdString();
    }
}

// Closed before the server has told its number (the call missed at once):
// it still goes. A second call replaces nothing of the first's.
TEST_F(Notice, ClosedBeforeTheServerAnsweredStillGoes) {
    IncomingCallNotice notice;
    notice.show(QStringLiteral("doctor"));
    notice.close();
    EXPECT_TRUE(waitFor([&] { return !notice.shown(); }, 10s));
    EXPECT_TRUE(waitFor([&] { return server->Displayed() == 0; }, 10s));
    notice.show(QString());
    EXPECT_TRUE(waitFor([&] { return server->Displayed() == 1; }, 10s));
    // Another program's action is not ours.
    IncomingCallNotice other;
    QSignalSpy answered(&other, &IncomingCallNotice::answerChosen);
    ASSERT_TRUE(server->Choose(QStringLiteral("answer")));
    EXPECT_FALSE(waitFor([&] { return answered.count() > 0; }, 2s));
}

// The window's part: the tab says a call rings and the notification shows,
// while the operator is on another page; both go when it stops ringing.
TEST_F(Notice, OffThePageTheTabAndTheNotificationSaySo) {
    QWidget window;
    auto* pages = new QTabWidget(&window);
    auto* patient = new QWidget;
    auto* skype = new QWidget;
    pages->addTab(patient, QStringLiteral("Patient Information"));
    pages->addTab(skype, QStringLiteral("Skype Control"));
    window.show();
    IncomingCallAlert alert(window, *pages, *skype);

    alert.follow(QStringLiteral("doctor"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Skype Control – call ringing"));
    EXPECT_TRUE(pages->tabBar()->tabTextColor(1).isValid());
    EXPECT_TRUE(waitFor([&] { return server->Displayed() == 1; }, 10s));
    // Still ringing: nothing is shown twice.
    alert.follow(QStringLiteral("doctor"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Skype Control – call ringing"));
    EXPECT_FALSE(waitFor([&] { return server->Displayed() > 1; }, 1s));

    alert.follow(std::nullopt);
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Skype Control"));
    EXPECT_FALSE(pages->tabBar()->tabTextColor(1).isValid());
    EXPECT_TRUE(waitFor([&] { return server->Displayed() == 0; }, 10s));
}

TEST(IncomingCallAlert, UnseenOffThePageInactiveOrMinimised) {
    EXPECT_FALSE(IncomingCallAlert::unseen(true, true, false));
    EXPECT_TRUE(IncomingCallAlert::unseen(false, true, false));
    EXPECT_TRUE(IncomingCallAlert::unseen(true, false, false));
    EXPECT_TRUE(IncomingCallAlert::unseen(true, true, true));
}

}  // namespace
