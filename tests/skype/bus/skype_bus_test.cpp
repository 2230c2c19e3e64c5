// SPDX-License-Identifier: GPL-3.0-or-later
// TSkypeControl and the Skype client stand-in as two programs on one session
// bus: the handshake, PING answered by PONG, and a CALL.

#include "desktop/dbus/open_window_system.h"
#include "desktop/dbus/session_bus_window_system.h"
#include "skype/skype_control.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/standin_process.h"

#include <QCoreApplication>

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using tolvane::testing::ProcessUntil;
using tolvane::testing::StandinProcess;

// Order is not checked here; the line only has to occur somewhere, exactly as written.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SkypeOverTheSessionBus, AttachPingAndCall) {
    StandinProcess standin(QStringLiteral(TOLVANE_SKYPE_STANDIN));
    ASSERT_TRUE(standin.Ready()) << "the stand-in did not get ready";

    auto windows = tolvane::desktop::OpenWindowSystem();
    ASSERT_NE(dynamic_cast<tolvane::desktop::SessionBusWindowSystem*>(windows.get()), nullptr)
        << "the test must run over the session bus";

    tolvane::skype::TComponent form(nullptr);
    auto& control = form.Create<tolvane::skype::TSkypeControl>(*windows);
    ASSERT_TRUE(control.HookInstalled());

    std::vector<std::string> received;
    bool attached = false;
    int pongs = 0;
    std::vector<std::int32_t> routingCalls;
    control.OnCopyData() = [&](std::string text) { received.push_back(text); };
    // attached becomes true only when the control itself is the sender, so an event from any other
    // object would not end the wait.
    control.OnAttachSuccess() = [&](tolvane::skype::TObject* sender) { attached = sender == &control; };
    control.OnPong() = [&](tolvane::skype::TObject*) { ++pongs; };
    control.OnCallInfo() = [&](std::int32_t id, tolvane::skype::TSkypeCallProperty property, const std::string& value) {
        // Only status changes to ROUTING are collected, so call events with other properties or
        // statuses do not end the wait for the call.
        if (property == tolvane::skype::cpStatus && value == "ROUTING") routingCalls.push_back(id);
    };

    control.AttachToSkype(4);
    // The granted protocol arrives as a reply of its own, so the wait also requires the raw
    // "PROTOCOL 4" text before the protocol is checked.
    ASSERT_TRUE(ProcessUntil([&] { return attached && Contains(received, "PROTOCOL 4"); }));
    EXPECT_TRUE(control.Attached());
    EXPECT_NE(control.SkypeWindow(), 0u);
    EXPECT_EQ(control.Protocol(), 4);

    control.PingSkype();
    ASSERT_TRUE(ProcessUntil([&] { return Contains(received, "PONG"); }));
    // Exactly one PONG event shows that a single PING was answered once and routed to OnPong once.
    EXPECT_EQ(pongs, 1);

    control.Call("echo123");
    ASSERT_TRUE(ProcessUntil([&] { return !routingCalls.empty(); }));

    // The stand-in's side of the same conversation.
    ASSERT_TRUE(ProcessUntil([&] { return standin.Printed("<< CALL echo123"); }));
    const auto& lines = standin.Lines();
    const std::vector<std::string> expected{"<< NAME TSkypeControl", "<< PROTOCOL 4", "<< PING", ">> PONG",
                                            "<< CALL echo123"};
    // Each search starts at the previous match, so the expected lines must appear in this order;
    // other lines may come between them.
    auto at = lines.begin();
    for (const auto& line : expected) {
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << line;
    }
}

}  // namespace

// InitGoogleTest runs first and removes its own flags from argv before QCoreApplication sees the
// arguments.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // libdbus reads the bus address once per process: start the bus first.
    tolvane::testing::PrivateSessionBus bus;
    // The application object lives until RUN_ALL_TESTS returns, so it exists for every test.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
