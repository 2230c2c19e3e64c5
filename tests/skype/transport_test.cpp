// SPDX-License-Identifier: GPL-3.0-or-later
// Attach handshake, sending and receiving of TSkypeControl on the in-process desktop.
#include "tests/skype/support/skype_test_bed.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tolvane::skype::TSkypeControl;
using tolvane::testing::Delivery;
using tolvane::testing::SkypeTestBed;

// Records the attach events in the order they fire.
std::vector<std::string>& WatchAttachEvents(TSkypeControl& c, std::vector<std::string>& log) {
    // Each handler logs its own event name only when the sender passed in is the control itself,
    // and "?" otherwise, so a test that compares the log also checks the sender argument of every
    // attach event.
    c.OnAttachSuccess() = [&](tolvane::skype::TObject* s) { log.push_back(s == &c ? "success" : "?"); };
    c.OnAttachPending() = [&](tolvane::skype::TObject* s) { log.push_back(s == &c ? "pending" : "?"); };
    c.OnAttachRefused() = [&](tolvane::skype::TObject* s) { log.push_back(s == &c ? "refused" : "?"); };
    c.OnAPINotAvailable() = [&](tolvane::skype::TObject* s) { log.push_back(s == &c ? "notavailable" : "?"); };
    c.OnAPIAvailable() = [&](tolvane::skype::TObject* s) { log.push_back(s == &c ? "available" : "?"); };
    return log;
}

// Both deliveries are run. With Immediate, the client's status 0 arrives nested inside the
// discover broadcast, so the control is attached before AttachToSkype returns. With Deferred, it
// arrives only when Pump runs.
TEST(Handshake, StatusZeroAnnouncesBeforeTheEvent) {
    for (Delivery delivery : {Delivery::Immediate, Delivery::Deferred}) {
        SkypeTestBed bed;
        bed.control.SetIdentName("Tolvane dialer");
        std::vector<std::string> seenAtEvent;
        // A snapshot of what the client has received when OnAttachSuccess fires. Comparing it with
        // the full announcement shows that NAME and PROTOCOL are sent before the event, not after
        // it.
        bed.control.OnAttachSuccess() = [&](tolvane::skype::TObject*) { seenAtEvent = bed.client.Texts(); };
        bed.client.AnswerDiscover(0, delivery);

        bed.control.AttachToSkype(4);
        // A deferred answer has not been handled yet, so the control must still be detached here;
        // Pump then delivers the status 0.
        if (delivery == Delivery::Deferred) {
            EXPECT_FALSE(bed.control.Attached());
            bed.Pump();
        }

        // There must be exactly one discover broadcast, and the wParam it carries must be the
        // application window, which is where the client sends its answer.
        EXPECT_EQ(bed.client.DiscoverCount(), 1);
        EXPECT_EQ(bed.client.LastDiscoverer(), bed.app.ApplicationWindow());
        const std::vector<std::string> announced{"NAME Tolvane dialer", "PROTOCOL 4"};
        EXPECT_EQ(bed.client.Texts(), announced);
        EXPECT_EQ(seenAtEvent, announced);
        EXPECT_TRUE(bed.control.Attached());
        EXPECT_EQ(bed.control.SkypeWindow(), bed.client.Window());
        // Every announcement text must come from the application window, not only the first one.
        for (const auto& r : bed.client.Received()) EXPECT_EQ(r.from, bed.app.ApplicationWindow());
    }
}

// A status 0 can arrive with no AttachToSkype before it. The component then announces its
// defaults, the name "TSkypeControl" and protocol -1, and result 1 shows that it took the message.
TEST(Handshake, StatusZeroWithoutAttachAnnouncesProtocolMinusOneAndDefaultName) {
    SkypeTestBed bed;
    EXPECT_EQ(bed.client.SendAttachStatus(bed.app.ApplicationWindow(), 0), 1);
    EXPECT_EQ(bed.client.Texts(), (std::vector<std::string>{"NAME TSkypeControl", "PROTOCOL -1"}));
    EXPECT_TRUE(bed.control.Attached());
}

// After an attach, statuses 1, 2 and 3 each fire only their own event, even from wParam 0x777,
// which is not the client's window. The Skype window and the attached state stay as they were, and
// nothing is sent back.
TEST(Handshake, StatusesOneToThreeFireTheirEventAndKeepTheAttachment) {
    const struct {
        tolvane::desktop::LPARAM status;
        const char* event;
    } cases[] = {{1, "pending"}, {2, "refused"}, {3, "notavailable"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        SkypeTestBed bed;
        bed.Attach();
        std::vector<std::string> log;
        WatchAttachEvents(bed.control, log);
        EXPECT_EQ(bed.client.SendAttachStatus(bed.app.ApplicationWindow(), c.status, 0x777), 1);
        EXPECT_EQ(log, std::vector<std::string>{c.event});
        EXPECT_TRUE(bed.control.Attached());
        EXPECT_EQ(bed.control.SkypeWindow(), bed.client.Window());
        EXPECT_TRUE(bed.client.Texts().empty());
    }
}

// Status 32769 while detached: when auto re-attach is on, the component broadcasts discover again
// with protocol 4 before OnAPIAvailable fires, so the event sees a count of 2. When it is off,
// protocol 3 is kept and no broadcast follows.
TEST(Handshake, ApiAvailableReattachesWithProtocolFourWhenAsked) {
    for (bool autoReAttach : {false, true}) {
        SCOPED_TRACE(autoReAttach);
        SkypeTestBed bed;
        bed.control.SetAutoReAttach(autoReAttach);
        bed.control.AttachToSkype(3);
        // The client never answers discover by default, so the control stays detached, and the
        // counts below are measured against this one broadcast.
        ASSERT_EQ(bed.client.DiscoverCount(), 1);
        int discoversAtEvent = -1;
        bed.control.OnAPIAvailable() = [&](tolvane::skype::TObject*) { discoversAtEvent = bed.client.DiscoverCount(); };

        EXPECT_EQ(bed.client.SendAttachStatus(bed.app.ApplicationWindow(), 32769), 1);

        const int expected = autoReAttach ? 2 : 1;
        EXPECT_EQ(bed.client.DiscoverCount(), expected);
        EXPECT_EQ(discoversAtEvent, expected);
        EXPECT_EQ(bed.control.Protocol(), autoReAttach ? 4 : 3);
        // No answer to the second discover means no attach, whichever branch was taken.
        EXPECT_FALSE(bed.control.Attached());
    }
}

// Any status other than 0 to 3 and 32769 gives result 0 and leaves everything untouched.
// 0x100000000 has 0 in its low 32 bits, and 0x10000 has 0 in its low 16 bits, so a comparison of
// only part of LPARAM would treat them as status 0.
TEST(Handshake, OtherStatusesAreNotHandled) {
    for (tolvane::desktop::LPARAM status :
         std::vector<tolvane::desktop::LPARAM>{4, -1, 32768, 32770, 0x10000, 0x100000000LL}) {
        SCOPED_TRACE(status);
        SkypeTestBed bed;
        std::vector<std::string> log;
        WatchAttachEvents(bed.control, log);
        EXPECT_EQ(bed.client.SendAttachStatus(bed.app.ApplicationWindow(), status), 0);
        EXPECT_TRUE(log.empty());
        EXPECT_FALSE(bed.control.Attached());
        EXPECT_EQ(bed.control.SkypeWindow(), 0u);
        EXPECT_TRUE(bed.client.Texts().empty());
    }
}

// A second AttachToSkype while attached broadcasts again. The new answer makes the component
// announce once more, this time with protocol 2 and the default name.
TEST(Handshake, AttachWhileAttachedStartsANewHandshake) {
    SkypeTestBed bed;
    bed.Attach(4);
    bed.client.AnswerDiscover(0);
    bed.control.AttachToSkype(2);
    EXPECT_EQ(bed.client.Texts(), (std::vector<std::string>{"NAME TSkypeControl", "PROTOCOL 2"}));
}

// Detaching clears both the attached state and the Skype window, sends no text, and makes a later
// PingSkype send nothing too.
TEST(Handshake, DetachForgetsTheClientAndSendsNothing) {
    SkypeTestBed bed;
    bed.Attach();
    bed.control.DetachFromSkype();
    EXPECT_FALSE(bed.control.Attached());
    EXPECT_EQ(bed.control.SkypeWindow(), 0u);
    EXPECT_TRUE(bed.client.Texts().empty());
    bed.control.PingSkype();
    EXPECT_TRUE(bed.client.Texts().empty());
}

// Every outgoing command carries a zero byte after it: "PING" goes out as 5 bytes with cbData 5.
TEST(Send, PingGoesOutFramedWithAZeroByte) {
    SkypeTestBed bed;
    bed.Attach();
    bed.control.PingSkype();
    ASSERT_EQ(bed.client.Received().size(), 1u);
    const auto& r = bed.client.Received()[0];
    EXPECT_EQ(r.bytes, std::string("PING\0", 5));
    EXPECT_EQ(r.cbData, 5u);
    EXPECT_EQ(r.from, bed.app.ApplicationWindow());
}

// Lengths around 1024 and far above it must arrive whole, with cbData always length + 1. With
// length 1, resize cuts the prefix down to "M", so cbData is 2.
TEST(Send, LongCommandsGoOutWhole) {
    for (std::size_t length : {1u, 1022u, 1023u, 1024u, 70000u}) {
        SCOPED_TRACE(length);
        SkypeTestBed bed;
        bed.Attach();
        std::string command = "MESSAGE echo123 ";
        command.resize(length, 'x');
        EXPECT_TRUE(bed.control.SendData(command));
        ASSERT_EQ(bed.client.Received().size(), 1u);
        const auto& r = bed.client.Received()[0];
        EXPECT_EQ(r.cbData, length + 1);
        EXPECT_EQ(r.bytes, command + std::string(1, '\0'));
    }
}

// SendData reports true both when detached and for an empty command, yet nothing reaches the
// client in either case.
TEST(Send, NothingGoesOutWhenEmptyOrDetached) {
    SkypeTestBed bed;
    EXPECT_TRUE(bed.control.SendData("PING"));  // detached
    bed.Attach();
    EXPECT_TRUE(bed.control.SendData(""));
    EXPECT_TRUE(bed.client.Received().empty());
}

// When the client returns 0, SendData gives false even though the text arrived and was recorded,
// so the result reflects the receiver's answer and not mere delivery.
TEST(Send, RefusedOrUndeliveredTextReturnsFalse) {
    SkypeTestBed bed;
    bed.Attach();
    bed.client.SetAcceptResult(0);
    EXPECT_FALSE(bed.control.SendData("PING"));
    EXPECT_EQ(bed.client.Texts(), std::vector<std::string>{"PING"});

    // A client window that no longer exists.
    SkypeTestBed gone;
    // Status 0 with wParam 0x00FFFFFE makes the component take a handle that has no window as its
    // Skype window. Sending then fails, but the attachment is kept.
    gone.client.SendAttachStatus(gone.app.ApplicationWindow(), 0, 0x00FFFFFE);
    ASSERT_TRUE(gone.control.Attached());
    EXPECT_FALSE(gone.control.SendData("PING"));
    EXPECT_TRUE(gone.control.Attached());
}

// A received text is the bytes up to the first zero byte, and never beyond cbData. "PONG\0" with
// cbData 2 gives "PO", eight bytes without a zero give all eight, and bytes above 127 pass through
// unchanged.
TEST(Receive, TextsAreReadUpToTheFirstZeroByteWithinCbData) {
    const struct {
        const char* name;
        std::string bytes;
        std::uint32_t cbData;
        std::string expected;
    } cases[] = {
        {"zero in the middle", std::string("PONG\0CALL 1 STATUS X\0", 21), 21, "PONG"},
        {"empty", std::string("\0", 1), 1, ""},
        {"no bytes at all", "", 0, ""},
        {"only spaces", std::string("    \0", 5), 5, "    "},
        {"no zero byte", "PONGPONG", 8, "PONGPONG"},
        {"cbData shorter than the text", std::string("PONG\0", 5), 2, "PO"},
        {"bytes above 127", std::string("USER \xe4\xf6\xff \xa0\0", 10), 10, "USER \xe4\xf6\xff \xa0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkypeTestBed bed;
        bed.Attach();
        std::vector<std::string> raw;
        bed.control.OnCopyData() = [&](std::string text) { raw.push_back(text); };
        // Each case is taken (result 1), including one with no bytes, because the sender is the
        // attached client.
        EXPECT_EQ(bed.client.SendBytes(bed.app.ApplicationWindow(), c.bytes.data(), c.cbData), 1);
        EXPECT_EQ(raw, std::vector<std::string>{c.expected});
    }
}

// A null lpData with cbData 100, and a WM_COPYDATA whose lParam is 0 (no COPYDATASTRUCT at all),
// each still reach OnCopyData as an empty text and are taken with result 1.
TEST(Receive, MissingDataIsAnEmptyText) {
    SkypeTestBed bed;
    bed.Attach();
    std::vector<std::string> raw;
    bed.control.OnCopyData() = [&](std::string text) { raw.push_back(text); };
    EXPECT_EQ(bed.client.SendBytes(bed.app.ApplicationWindow(), nullptr, 100), 1);
    // wParam is the client's window, so only the missing lParam differs from a normal text.
    EXPECT_EQ(bed.app.SendMessageA(bed.app.ApplicationWindow(), tolvane::desktop::WM_COPYDATA, bed.client.Window(), 0),
              1);
    EXPECT_EQ(raw, (std::vector<std::string>{"", ""}));
}

// A text of over 100000 bytes must reach OnCopyData intact.
TEST(Receive, LongTextsArriveWhole) {
    SkypeTestBed bed;
    bed.Attach();
    std::string raw;
    bed.control.OnCopyData() = [&](std::string text) { raw = std::move(text); };
    const std::string text = "CHATMESSAGE 1 BODY " + std::string(100000, 'y');
    EXPECT_EQ(bed.Receive(text), 1);
    EXPECT_EQ(raw, text);
}

// Texts are taken only while attached and only from the attached client's window. Before any
// attach, even wParam 0, the Skype window's initial value, is refused. After the attach, 0x4242 is
// refused, and after the detach the client itself is refused. Result 0 marks a text that was not
// taken.
TEST(Receive, OnlyTheAttachedClientsTextsAreTaken) {
    SkypeTestBed bed;
    int copies = 0;
    bed.control.OnCopyData() = [&](std::string) { ++copies; };
    // Before any attach, not even a sender claiming handle 0 is taken.
    EXPECT_EQ(bed.client.SendText(bed.app.ApplicationWindow(), "PONG", 0), 0);
    bed.Attach();
    EXPECT_EQ(bed.client.SendText(bed.app.ApplicationWindow(), "PONG", 0x4242), 0);
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(bed.Receive("PONG"), 1);
    EXPECT_EQ(copies, 1);
    bed.control.DetachFromSkype();
    EXPECT_EQ(bed.Receive("PONG"), 0);
    EXPECT_EQ(copies, 1);
}

// A second hook that declines every message sees only the text from 0x4242. The text the component
// took from the client never reaches it.
TEST(Receive, AnotherHookStillSeesWhatTheComponentDoesNotTake) {
    SkypeTestBed bed;
    bed.Attach();
    std::vector<tolvane::desktop::WPARAM> passedOn;
    bed.app.InstallHook([&](tolvane::desktop::TMessage& m) {
        if (m.Msg == tolvane::desktop::WM_COPYDATA) passedOn.push_back(m.WParam);
        return false;
    });
    bed.client.SendText(bed.app.ApplicationWindow(), "PONG", 0x4242);
    bed.Receive("PONG");
    EXPECT_EQ(passedOn, std::vector<tolvane::desktop::WPARAM>{0x4242});
}

// An exception thrown by a handler propagates out through the client's send. The attached state
// was already set before OnAttachSuccess threw, and after the handlers stop throwing, sending and
// receiving work again.
TEST(Failures, AHandlersExceptionPassesThroughAndLeavesTheComponentUsable) {
    SkypeTestBed bed;
    bool fail = true;
    bed.control.OnAttachSuccess() = [&](tolvane::skype::TObject*) {
        if (fail) throw std::runtime_error("handler");
    };
    bed.control.OnCopyData() = [&](std::string) {
        if (fail) throw std::runtime_error("handler");
    };
    EXPECT_THROW(bed.client.SendAttachStatus(bed.app.ApplicationWindow(), 0), std::runtime_error);
    EXPECT_TRUE(bed.control.Attached());
    EXPECT_THROW(bed.Receive("PONG"), std::runtime_error);

    fail = false;
    bed.client.ClearReceived();
    bed.control.PingSkype();
    EXPECT_EQ(bed.client.Texts(), std::vector<std::string>{"PING"});
    EXPECT_EQ(bed.Receive("PONG"), 1);
}

// What happens to a one-shot handler: it runs, returns, and is destroyed.
std::vector<std::string> oneShotTrace;

// Its destructor marks the moment the handler's closure, which holds the only owner of the
// Witness, is destroyed.
struct Witness {
    ~Witness() { oneShotTrace.push_back("destroyed"); }
};

// Assigns a handler that unassigns its own event while it runs; returns a
// test of whether the event is still assigned.
template <class Event>
std::function<bool()> ArmOneShot(Event& slot) {
    // The handler sets its own slot to nullptr while it runs. The expected trace "runs, returns,
    // destroyed" can hold only if the component keeps the closure alive through a copy until the
    // call returns. If the slot's own closure were the one running, "destroyed" would come before
    // "returns".
    slot = [witness = std::make_shared<Witness>(), &slot](auto&&...) {
        oneShotTrace.push_back("runs");
        slot = nullptr;
        // Nothing of the handler's own is touched from here on.
        oneShotTrace.push_back("returns");
    };
    // The predicate holds the slot by reference, so it can be used only while the control lives.
    return [&slot] { return static_cast<bool>(slot); };
}

// Each event, including the one for copied data, is armed after an attach with protocol 1. Under
// protocol 1, Search with stChats is not permitted, because CHATS is searchable only in protocols
// 3 and 4, and so it fires OnNotSupportedError.
TEST(Failures, AHandlerMayUnassignItsOwnEventWhileItRuns) {
    const struct {
        const char* name;
        std::function<std::function<bool()>(TSkypeControl&)> arm;
        std::function<void(SkypeTestBed&)> fire;
    } cases[] = {
        {"attach success", [](auto& c) { return ArmOneShot(c.OnAttachSuccess()); },
         [](auto& b) { b.client.SendAttachStatus(b.app.ApplicationWindow(), 0); }},
        {"attach pending", [](auto& c) { return ArmOneShot(c.OnAttachPending()); },
         [](auto& b) { b.client.SendAttachStatus(b.app.ApplicationWindow(), 1); }},
        {"attach refused", [](auto& c) { return ArmOneShot(c.OnAttachRefused()); },
         [](auto& b) { b.client.SendAttachStatus(b.app.ApplicationWindow(), 2); }},
        {"API not available", [](auto& c) { return ArmOneShot(c.OnAPINotAvailable()); },
         [](auto& b) { b.client.SendAttachStatus(b.app.ApplicationWindow(), 3); }},
        {"API available", [](auto& c) { return ArmOneShot(c.OnAPIAvailable()); },
         [](auto& b) { b.client.SendAttachStatus(b.app.ApplicationWindow(), 32769); }},
        {"copy data", [](auto& c) { return ArmOneShot(c.OnCopyData()); }, [](auto& b) { b.Receive("PONG"); }},
        {"not supported", [](auto& c) { return ArmOneShot(c.OnNotSupportedError()); },
         [](auto& b) { b.control.Search(tolvane::skype::stChats, "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkypeTestBed bed;
        bed.Attach(1);
        const auto assigned = c.arm(bed.control);
        // The trace is global, so entries from earlier cases must be cleared before firing.
        oneShotTrace.clear();
        c.fire(bed);
        EXPECT_EQ(oneShotTrace, (std::vector<std::string>{"runs", "returns", "destroyed"}));
        // The self-unassignment must stick: the component must not put the handler back after
        // calling it.
        EXPECT_FALSE(assigned());
    }
}

// Counts what the component asks of the window system; can fail registration.
class WatchedWindows : public tolvane::desktop::InProcessWindowSystem {
public:
    using InProcessWindowSystem::InProcessWindowSystem;
    // A registration counts even when it fails. Returning 0 for failName gives the same result as
    // a failed RegisterWindowMessageA.
    tolvane::desktop::UINT RegisterWindowMessageA(std::string_view name) override {
        ++registrations;
        if (name == failName) return 0;
        return InProcessWindowSystem::RegisterWindowMessageA(name);
    }
    tolvane::desktop::HookId InstallHook(tolvane::desktop::MessageHook hook) override {
        ++hooks;
        return InProcessWindowSystem::InstallHook(std::move(hook));
    }
    std::string failName;
    int registrations = 0;
    int hooks = 0;
};

// A component in design mode registers no messages, installs no hook and keeps its defaults.
// AttachToSkype only stores the protocol and broadcasts nothing, and a status 0 is not taken.
TEST(Lifecycle, ADesignedComponentRegistersNothingAndHearsNothing) {
    tolvane::desktop::InProcessDesktop desk;
    WatchedWindows app(desk);
    tolvane::testing::ScriptedSkypeClient client(desk);
    client.AnswerDiscover(0);
    tolvane::skype::TComponent form(nullptr, /*designing=*/true);
    auto& control = form.Create<TSkypeControl>(app);

    EXPECT_FALSE(control.HookInstalled());
    EXPECT_EQ(app.registrations, 0);
    EXPECT_EQ(app.hooks, 0);
    EXPECT_EQ(control.IdentName(), "TSkypeControl");
    EXPECT_EQ(control.Protocol(), -1);
    control.AttachToSkype(4);
    EXPECT_EQ(client.DiscoverCount(), 0);
    EXPECT_EQ(control.Protocol(), 4);
    EXPECT_EQ(client.SendAttachStatus(app.ApplicationWindow(), 0), 0);
    EXPECT_FALSE(control.Attached());
}

// Whichever of the two names fails, both registrations are still attempted, which gives a count of
// 2. No hook is installed, so a status 0 goes untaken.
TEST(Lifecycle, FailedRegistrationLeavesTheComponentWithoutHook) {
    for (const char* name : {"SkypeControlAPIAttach", "SkypeControlAPIDiscover"}) {
        SCOPED_TRACE(name);
        tolvane::desktop::InProcessDesktop desk;
        WatchedWindows app(desk);
        app.failName = name;
        tolvane::testing::ScriptedSkypeClient client(desk);
        tolvane::skype::TComponent form(nullptr);
        auto& control = form.Create<TSkypeControl>(app);
        EXPECT_EQ(app.registrations, 2);
        EXPECT_EQ(app.hooks, 0);
        EXPECT_FALSE(control.HookInstalled());
        EXPECT_EQ(client.SendAttachStatus(app.ApplicationWindow(), 0), 0);
    }
}

// The same status 1 is taken before the owner is destroyed and refused after it, and texts are
// refused too, which shows that destroying the owner removes the hook.
TEST(Lifecycle, DestroyingTheOwnerRemovesTheHook) {
    tolvane::desktop::InProcessDesktop desk;
    tolvane::desktop::InProcessWindowSystem app(desk);
    tolvane::testing::ScriptedSkypeClient client(desk);
    auto form = std::make_unique<tolvane::skype::TComponent>(nullptr);
    auto& control = form->Create<TSkypeControl>(app);
    EXPECT_TRUE(control.HookInstalled());
    EXPECT_EQ(client.SendAttachStatus(app.ApplicationWindow(), 1), 1);
    form.reset();
    EXPECT_EQ(client.SendAttachStatus(app.ApplicationWindow(), 1), 0);
    EXPECT_EQ(client.SendText(app.ApplicationWindow(), "PONG"), 0);
}

}  // namespace
