// SPDX-License-Identifier: GPL-3.0-or-later
// Blocking requests against the Skype client stand-in over the session bus:
// each returns what the stand-in answered, as its transcript shows it.

#include "desktop/dbus/open_window_system.h"
#include "desktop/dbus/session_bus_window_system.h"
#include "skype/skype_control.h"
#include "tests/support/standin_process.h"

#include <QCoreApplication>

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using tolvane::testing::StandinProcess;

TEST(SkypeOverTheSessionBus, BlockingRequestsReturnTheStandinsAnswers) {
    StandinProcess standin(QStringLiteral(TOLVANE_SKYPE_STANDIN));
    ASSERT_TRUE(standin.Ready()) << "the stand-in did not get ready";

    auto windows = tolvane::desktop::OpenWindowSystem();
    ASSERT_NE(dynamic_cast<tolvane::desktop::SessionBusWindowSystem*>(windows.get()), nullptr);
    tolvane::skype::TComponent form(nullptr);
    auto& control = form.Create<tolvane::skype::TSkypeControl>(*windows);
    // The limit is set high so that a slow answer from the other process does not make a blocking
    // request give up and return its value on failure.
    control.SetRequestTimeout(30000);
    bool attached = false;
    int callEvents = 0;
    control.OnAttachSuccess() = [&](tolvane::skype::TObject*) { attached = true; };
    control.OnCallInfo() = [&](std::int32_t, tolvane::skype::TSkypeCallProperty, std::string) { ++callEvents; };
    control.AttachToSkype(4);
    // Blocking requests need an attached control, so the test stops here unless OnAttachSuccess
    // fired before ProcessUntil gave up.
    ASSERT_TRUE(tolvane::testing::ProcessUntil([&] { return attached; }));

    const tolvane::skype::TSkypeUserStatus status = control.blGetUserStatus();
    EXPECT_EQ(std::string(tolvane::skype::WordOf(tolvane::skype::USERSTATUS_STR, status)), standin.Sent("USERSTATUS "));
    EXPECT_NE(status, tolvane::skype::usUnknown);

    const std::string handle = control.blGetCurrentUserHandle();
    EXPECT_FALSE(handle.empty());
    EXPECT_EQ(handle, standin.Sent("CURRENTUSERHANDLE "));

    const tolvane::skype::TStringList friends = control.blSearch(tolvane::skype::stFriends, "");
    std::string listed;
    // The names are joined with ", " to rebuild the list as the FRIENDS reply wrote it: {"alice",
    // "bob"} becomes "alice, bob".
    for (const auto& name : friends) listed += (listed.empty() ? "" : ", ") + name;
    EXPECT_FALSE(friends.empty());
    EXPECT_EQ(listed, standin.Sent("FRIENDS "));

    // -1 is what blCall returns on failure, so any id of 0 or more shows that a reply answered the
    // request.
    const std::int32_t id = control.blCall("echo123");
    EXPECT_GE(id, 0);
    EXPECT_TRUE(tolvane::testing::ProcessUntil(
        [&] { return standin.PrintedPart(">> CALL " + std::to_string(id) + " STATUS ROUTING"); }));
    // The ROUTING reply answered the request; the UNPLACED one before it was reported.
    EXPECT_GE(callEvents, 1);

    // Once every request has returned, none may still be pending and no request key may be left
    // behind.
    EXPECT_FALSE(control.RequestPending());
    EXPECT_TRUE(control.RequestKey().empty());
}

}  // namespace
