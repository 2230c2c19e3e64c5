// SPDX-License-Identifier: GPL-3.0-or-later
// Without a reachable session bus a program still gets a working window
// system, alone on its own desktop.

#include "desktop/dbus/open_window_system.h"
#include "desktop/dbus/session_bus_window_system.h"

#include <QCoreApplication>

#include <cstdlib>
#include <gtest/gtest.h>

using namespace tolvane::desktop;

namespace {

TEST(FallbackTest, NoSessionBusGivesAnInProcessBackend) {
    const auto windows = OpenWindowSystem();
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(dynamic_cast<SessionBusWindowSystem*>(windows.get()), nullptr);

    const UINT hello = windows->RegisterWindowMessageA("HELLO");
    windows->InstallHook([&](TMessage& m) {
        m.Result = m.Msg == hello ? 42 : 0;
        return true;
    });
    EXPECT_EQ(windows->SendMessageA(windows->ApplicationWindow(), hello, 0, 0), 42);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvane-no-bus", 1);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
