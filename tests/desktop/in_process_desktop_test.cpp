// SPDX-License-Identifier: GPL-3.0-or-later
// The in-process backend: registration, the application window's hooks,
// broadcast and WM_COPYDATA among programs on one desktop.

#include "desktop/in_process_desktop.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace tolvane::desktop;

namespace {

class InProcessDesktopTest : public ::testing::Test {
protected:
    InProcessDesktop desktop;
    InProcessWindowSystem a{desktop};
    InProcessWindowSystem b{desktop};
};

TEST_F(InProcessDesktopTest, RegistrationGivesOneIdPerNameAndZeroForEmpty) {
    const UINT attach = a.RegisterWindowMessageA("SkypeControlAPIAttach");
    const UINT discover = a.RegisterWindowMessageA("SkypeControlAPIDiscover");
    EXPECT_GE(attach, kFirstRegisteredMessage);
    EXPECT_LE(attach, kLastRegisteredMessage);
    EXPECT_NE(attach, discover);
    EXPECT_EQ(a.RegisterWindowMessageA("SkypeControlAPIAttach"), attach);
    EXPECT_EQ(b.RegisterWindowMessageA("SkypeControlAPIAttach"), attach);
    EXPECT_NE(a.RegisterWindowMessageA("skypecontrolapiattach"), attach);
    EXPECT_EQ(a.RegisterWindowMessageA(""), 0u);
}

TEST_F(InProcessDesktopTest, HooksRunInOrderAndFirstHandledWins) {
    std::vector<std::string> calls;
    a.InstallHook([&](TMessage& m) {
        calls.push_back("first");
        return m.Msg == 0x0401;  // handles only this one, answering 0
    });
    a.InstallHook([&](TMessage& m) {
        calls.push_back("second");
        m.Result = static_cast<LRESULT>(m.WParam) + m.LParam;
        return true;
    });
    a.InstallHook([&](TMessage&) {
        calls.push_back("third");
        return true;
    });

    EXPECT_EQ(b.SendMessageA(a.ApplicationWindow(), 0x0400, 40, 2), 42);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));

    calls.clear();
    EXPECT_EQ(b.SendMessageA(a.ApplicationWindow(), 0x0401, 40, 2), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
}

TEST_F(InProcessDesktopTest, RemovedHookIsNoLongerOfferedMessages) {
    int seen = 0;
    const HookId id = a.InstallHook([&](TMessage& m) {
        ++seen;
        m.Result = 7;
        return true;
    });
    EXPECT_EQ(b.SendMessageA(a.ApplicationWindow(), 0x0400, 0, 0), 7);
    a.RemoveHook(id);
    EXPECT_EQ(b.SendMessageA(a.ApplicationWindow(), 0x0400, 0, 0), 0);
    EXPECT_EQ(seen, 1);
}

TEST_F(InProcessDesktopTest, HookMayRemoveItselfWhileRunning) {
    int selfCalls = 0;
    int later = 0;
    HookId self = 0;
    self = a.InstallHook([&](TMessage&) {
        ++selfCalls;
        a.RemoveHook(self);
        return false;
    });
    a.InstallHook([&](TMessage&) { return ++later, false; });
    b.SendMessageA(a.ApplicationWindow(), 0x0400, 0, 0);
    b.SendMessageA(a.ApplicationWindow(), 0x0400, 0, 0);
    EXPECT_EQ(selfCalls, 1);  // gone from the second message on
    EXPECT_EQ(later, 2);
}

// A component destroyed by an earlier hook's handler must not hear the rest
// of the message through its own, now removed, hook.
TEST_F(InProcessDesktopTest, HookRemovedByAnEarlierHookIsNotOfferedTheMessage) {
    int later = 0;
    HookId victim = 0;
    a.InstallHook([&](TMessage&) {
        a.RemoveHook(victim);
        return false;
    });
    victim = a.InstallHook([&](TMessage&) { return ++later, true; });
    EXPECT_EQ(b.SendMessageA(a.ApplicationWindow(), 0x0400, 0, 0), 0);
    EXPECT_EQ(later, 0);
}

TEST_F(InProcessDesktopTest, HookThatDestroysItsProgramEndsTheOffer) {
    auto c = std::make_unique<InProcessWindowSystem>(desktop);
    const HWND window = c->ApplicationWindow();
    bool laterHookRan = false;
    c->InstallHook([&](TMessage&) {
        c.reset();
        return false;
    });
    c->InstallHook([&](TMessage&) { return laterHookRan = true; });

    EXPECT_EQ(a.SendMessageA(window, 0x0400, 0, 0), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_FALSE(laterHookRan);
    EXPECT_EQ(a.SendMessageA(window, 0x0400, 0, 0), 0);
}

TEST_F(InProcessDesktopTest, BroadcastReachesEveryTopLevelWindowOnce) {
    std::vector<HWND> reached;
    auto record = [&](HWND self) {
        return [&reached, self](UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == 0x0400) reached.push_back(self);
            return 1;
        };
    };
    HWND aExtra = 0;
    HWND bExtra = 0;
    aExtra = a.CreateWindowA([&](UINT m, WPARAM w, LPARAM l) { return record(aExtra)(m, w, l); });
    bExtra = b.CreateWindowA([&](UINT m, WPARAM w, LPARAM l) { return record(bExtra)(m, w, l); });
    for (auto* program : {&a, &b})
        program->InstallHook([&reached, program](TMessage& m) {
            if (m.Msg == 0x0400) reached.push_back(program->ApplicationWindow());
            return false;
        });

    EXPECT_EQ(a.SendMessageA(HWND_BROADCAST, 0x0400, 1, 2), 0);
    std::sort(reached.begin(), reached.end());
    std::vector<HWND> expected{a.ApplicationWindow(), b.ApplicationWindow(), aExtra, bExtra};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reached, expected);
}

TEST_F(InProcessDesktopTest, CopyDataBytesReachTheReceiver) {
    const std::string text("PING\0tail", 10);  // the zero byte and what follows travel too
    std::string received;
    WPARAM sender = 0;
    std::uintptr_t tag = 0;
    a.InstallHook([&](TMessage& m) {
        if (m.Msg != WM_COPYDATA) return false;
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(m.LParam);
        received.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        sender = m.WParam;
        tag = cds->dwData;
        m.Result = 1;
        return true;
    });
    COPYDATASTRUCT cds{7, static_cast<std::uint32_t>(text.size()), text.data()};
    EXPECT_EQ(b.SendMessageA(a.ApplicationWindow(), WM_COPYDATA, b.ApplicationWindow(), reinterpret_cast<LPARAM>(&cds)),
              1);
    EXPECT_EQ(received, text);
    EXPECT_EQ(sender, b.ApplicationWindow());
    EXPECT_EQ(tag, 7u);
}

TEST_F(InProcessDesktopTest, SendToUnknownOrDestroyedWindowAnswersZero) {
    const HWND extra = a.CreateWindowA([](UINT, WPARAM, LPARAM) -> LRESULT { return 5; });
    EXPECT_EQ(b.SendMessageA(extra, 0x0400, 0, 0), 5);
    b.DestroyWindow(extra);  // not b's to destroy
    EXPECT_EQ(b.SendMessageA(extra, 0x0400, 0, 0), 5);
    a.DestroyWindow(extra);
    EXPECT_EQ(b.SendMessageA(extra, 0x0400, 0, 0), 0);
    EXPECT_EQ(b.SendMessageA(0x7FFFFFF0, 0x0400, 0, 0), 0);
}

TEST_F(InProcessDesktopTest, GoneProgramTakesItsWindowsAlong) {
    int calls = 0;
    HWND extra = 0;
    HWND app = 0;
    {
        InProcessWindowSystem c{desktop};
        app = c.ApplicationWindow();
        extra = c.CreateWindowA([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; });
    }
    EXPECT_EQ(a.SendMessageA(app, 0x0400, 0, 0), 0);
    EXPECT_EQ(a.SendMessageA(extra, 0x0400, 0, 0), 0);
    a.SendMessageA(HWND_BROADCAST, 0x0400, 0, 0);
    EXPECT_EQ(calls, 0);
}

// A program follows the others' top-level windows, never its own; a program
// that goes takes its windows along in the eyes of the others too.
TEST_F(InProcessDesktopTest, PresenceOfOtherProgramsWindows) {
    std::vector<std::pair<HWND, bool>> seen;
    const HookId watch = a.WatchPresence([&](HWND window, bool present) { seen.emplace_back(window, present); });
    a.CreateWindowA([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    EXPECT_TRUE(seen.empty()) << "its own window";

    HWND app = 0, extra = 0;
    {
        InProcessWindowSystem c{desktop};
        app = c.ApplicationWindow();
        extra = c.CreateWindowA([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        c.DestroyWindow(extra);
        EXPECT_EQ(seen, (std::vector<std::pair<HWND, bool>>{{app, true}, {extra, true}, {extra, false}}));
        seen.clear();
        extra = c.CreateWindowA([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        seen.clear();
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<HWND, bool>>{{app, false}, {extra, false}}));

    seen.clear();
    a.UnwatchPresence(watch);
    InProcessWindowSystem d{desktop};
    EXPECT_TRUE(seen.empty());

    // A watch that goes while a window is being told of is not called again.
    int calls = 0;
    HookId second = 0;
    b.WatchPresence([&](HWND, bool) {
        ++calls;
        b.UnwatchPresence(second);
    });
    second = b.WatchPresence([&](HWND, bool) { ++calls; });
    a.CreateWindowA([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    EXPECT_EQ(calls, 1);
}

TEST_F(InProcessDesktopTest, ProcessMessagesRunsWhatWasPostedOnce) {
    int runs = 0;
    desktop.Post([&] {
        ++runs;
        desktop.Post([&] { ++runs; });  // waits for the next pass
    });
    a.ProcessMessages();
    EXPECT_EQ(runs, 1);
    a.ProcessMessages();
    EXPECT_EQ(runs, 2);
}

}  // namespace
