// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in on the in-process backend: the attach handshake in every
// mode, the command and reply transport, and reply timing.

#include "tests/standin/standin_fixture.h"
#include "tools/skype-standin/transcript.h"

#include <gtest/gtest.h>

namespace tolvane::phone {
namespace {

using namespace tolvane::testing;

using Statuses = std::vector<desktop::LPARAM>;

TEST_F(StandinFixture, AcceptsJustAfterTheDiscover) {
    Start();
    program.Discover();
    EXPECT_TRUE(program.attaches.empty());  // not inside the broadcast
    RunImmediate();
    ASSERT_EQ(program.Statuses(), Statuses{kAttachSuccess});
    EXPECT_EQ(program.attaches[0].window, standin->ApiWindow());
    EXPECT_TRUE(standin->IsAttached(program.windows.ApplicationWindow()));
    EXPECT_TRUE(Printed("# attached to window " + WindowName(program.windows.ApplicationWindow())));
}

// The expected status list for one answer mode, and whether the program ends up attached.
struct AttachCase {
    const char* name;
    AttachAnswer answer;
    // Statuses after a discover and all its delayed work, then a second discover likewise.
    Statuses statuses;
    bool attached;
};

void PrintTo(const AttachCase& c, std::ostream* os) { *os << c.name; }

class AttachModes : public StandinFixture, public ::testing::WithParamInterface<AttachCase> {};

TEST_P(AttachModes, AnswerTheDiscover) {
    StandinOptions options;
    options.attach = GetParam().answer;
    options.attachDelay = std::chrono::milliseconds(2500);
    Start(options);
    program.Discover();
    RunAll();
    program.Discover();
    RunAll();
    EXPECT_EQ(program.Statuses(), GetParam().statuses);
    for (const auto& a : program.attaches) EXPECT_EQ(a.window, standin->ApiWindow());
    for (auto delay : delays) EXPECT_EQ(delay, options.attachDelay);
    EXPECT_EQ(standin->IsAttached(program.windows.ApplicationWindow()), GetParam().attached);
    // Only an attached program may send commands.
    EXPECT_EQ(program.Send(standin->ApiWindow(), "PING"), GetParam().attached ? 1 : 0);
}

// Pending sends 1 and then 0 after the delay, for each discover. Refuse sends 2 each time and
// never attaches. Unavailable sends 3, then 0x8001 once the delay passes, after which the second
// discover gets 0.
INSTANTIATE_TEST_SUITE_P(Modes, AttachModes,
                         ::testing::Values(AttachCase{"Accept", AttachAnswer::Accept, {0, 0}, true},
                                           AttachCase{"Pending", AttachAnswer::Pending, {1, 0, 1, 0}, true},
                                           AttachCase{"Refuse", AttachAnswer::Refuse, {2, 2}, false},
                                           // Once the API has become available, the next discover is accepted.
                                           AttachCase{"Unavailable", AttachAnswer::Unavailable, {3, 0x8001, 0}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// RunImmediate delivers only the pending status. The success that follows waits in delayed work
// until RunAll.
TEST_F(StandinFixture, PendingWaitsForTheDelay) {
    StandinOptions options;
    options.attach = AttachAnswer::Pending;
    Start(options);
    program.Discover();
    RunImmediate();
    EXPECT_EQ(program.Statuses(), Statuses{kAttachPendingAuthorization});
    EXPECT_FALSE(standin->IsAttached(program.windows.ApplicationWindow()));
    RunAll();
    EXPECT_EQ(program.Statuses(), (Statuses{kAttachPendingAuthorization, kAttachSuccess}));
}

// Two discovers from one program give two 3s but only one 0x8001. A second waiting program gets
// its own single 0x8001.
TEST_F(StandinFixture, UnavailableTellsEveryWaitingProgramOnce) {
    StandinOptions options;
    options.attach = AttachAnswer::Unavailable;
    Start(options);
    FakeProgram second(desktop);
    program.Discover();
    program.Discover();
    second.Discover();
    RunAll();
    EXPECT_EQ(program.Statuses(), (Statuses{3, 3, 0x8001}));
    EXPECT_EQ(second.Statuses(), (Statuses{3, 0x8001}));
}

// Commands sent from inside onAttach, while the attach message is still being handled, are already
// accepted. Their replies arrive after RunAll: "OK" for NAME and an echo for PROTOCOL.
TEST_F(StandinFixture, TakesNameAndProtocolWhileTheProgramHandlesTheAttach) {
    Start();
    std::vector<desktop::LRESULT> results;
    program.onAttach = [&](const FakeProgram::Attach& a) {
        results.push_back(program.Send(a.window, "NAME Tolvane"));
        results.push_back(program.Send(a.window, "PROTOCOL 4"));
    };
    program.Discover();
    RunAll();
    EXPECT_EQ(results, (std::vector<desktop::LRESULT>{1, 1}));
    EXPECT_EQ(program.Texts(), (std::vector<std::string>{"OK", "PROTOCOL 4"}));
}

// One CALL yields three status texts. Each is sent from the API window, and its cbData counts the
// text plus its zero byte.
TEST_F(StandinFixture, RepliesGoToTheSenderFromTheApiWindow) {
    Attach();
    ASSERT_EQ(program.Send(standin->ApiWindow(), "CALL echo123"), 1);
    RunAll();
    EXPECT_EQ(program.Texts(),
              (std::vector<std::string>{"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING", "CALL 1 STATUS RINGING"}));
    for (const auto& t : program.received) {
        EXPECT_EQ(t.window, standin->ApiWindow());
        EXPECT_EQ(t.cbData, t.text.size() + 1);
        EXPECT_TRUE(t.zeroEnded);
    }
}

// The padded frame reads "PING" up to the zero byte. The unterminated frame reads "PING" because
// cbData is 4. The cut frame reads "PI", which is an unknown command. An lParam of 0 is refused
// with 0.
TEST_F(StandinFixture, ReadsUpToTheZeroByteWithinCbData) {
    Attach();
    const std::string bytes("PING\0PONG", 9);
    const desktop::COPYDATASTRUCT padded{0, 9, bytes.data()};
    const desktop::COPYDATASTRUCT unterminated{0, 4, "PINGPONG"};
    const desktop::COPYDATASTRUCT cut{0, 2, "PING"};
    const desktop::HWND self = program.windows.ApplicationWindow();
    for (const auto* data : {&padded, &unterminated, &cut})
        EXPECT_EQ(program.windows.SendMessageA(standin->ApiWindow(), desktop::WM_COPYDATA, self,
                                               reinterpret_cast<desktop::LPARAM>(data)),
                  1);
    RunAll();
    EXPECT_EQ(program.Texts(), (std::vector<std::string>{"PONG", "PONG", "ERROR 2 Unknown command"}));
    EXPECT_EQ(program.windows.SendMessageA(standin->ApiWindow(), desktop::WM_COPYDATA, self, 0), 0);
}

// A reply timing mode and whether PONG must already have arrived when Send returns.
struct TimingCase {
    const char* name;
    ReplyTiming timing;
    bool repliedInside;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class ReplyTimings : public StandinFixture, public ::testing::WithParamInterface<TimingCase> {};

// During delivers PONG inside the SendMessage call. After delivers it only once queued work runs.
TEST_P(ReplyTimings, PongDuringOrJustAfterThePing) {
    StandinOptions options;
    options.replies = GetParam().timing;
    Attach(options);
    ASSERT_EQ(program.Send(standin->ApiWindow(), "PING"), 1);
    EXPECT_EQ(program.Texts().size(), GetParam().repliedInside ? 1u : 0u);
    RunAll();
    EXPECT_EQ(program.Texts(), std::vector<std::string>{"PONG"});
}

INSTANTIATE_TEST_SUITE_P(Timings, ReplyTimings,
                         ::testing::Values(TimingCase{"During", ReplyTiming::During, true},
                                           TimingCase{"After", ReplyTiming::After, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window that never attached gets 0 from Send, and no reply reaches it or the attached program.
TEST_F(StandinFixture, IgnoresTextsFromProgramsThatDidNotAttach) {
    Attach();
    FakeProgram stranger(desktop);
    EXPECT_EQ(stranger.Send(standin->ApiWindow(), "PING"), 0);
    RunAll();
    EXPECT_TRUE(stranger.received.empty());
    EXPECT_TRUE(program.received.empty());
}

// The received line must come first, and the search for the sent line starts from it.
TEST_F(StandinFixture, PrintsEveryTextByDirection) {
    Attach();
    program.Send(standin->ApiWindow(), "PING");
    RunAll();
    const auto ping = std::find(lines.begin(), lines.end(), "<< PING");
    ASSERT_NE(ping, lines.end());
    EXPECT_NE(std::find(ping, lines.end(), ">> PONG"), lines.end());
}

// Typed text fails before any attach. After the attach, even empty text is delivered and printed.
TEST_F(StandinFixture, TypedTextsGoToTheAttachedProgram) {
    Start();
    EXPECT_FALSE(standin->SendToAttached("USERSTATUS AWAY"));
    program.Discover();
    RunAll();
    EXPECT_TRUE(standin->SendToAttached("USERSTATUS AWAY"));
    EXPECT_TRUE(standin->SendToAttached(""));
    EXPECT_EQ(program.Texts(), (std::vector<std::string>{"USERSTATUS AWAY", ""}));
    EXPECT_TRUE(Printed(">> USERSTATUS AWAY"));
}

// A window that answers the attach status with 0 is not counted as attached, and the refusal is
// printed with its status.
TEST_F(StandinFixture, ProgramThatDoesNotTakeTheAttachStaysDetached) {
    Start();
    desktop::InProcessWindowSystem silent(desktop);  // no hook: answers every message with 0
    silent.SendMessageA(standin->ApiWindow(), program.discover, silent.ApplicationWindow(), 0);
    RunAll();
    EXPECT_FALSE(standin->IsAttached(silent.ApplicationWindow()));
    EXPECT_TRUE(Printed("# window " + WindowName(silent.ApplicationWindow()) + " did not take attach status 0"));
}

TEST_F(StandinFixture, WorkScheduledBeforeDestructionDoesNothing) {
    StandinOptions options;
    options.attach = AttachAnswer::Pending;
    Start(options);
    program.Discover();
    standin.reset();
    RunAll();
    EXPECT_TRUE(program.attaches.empty());
}

}  // namespace
}  // namespace tolvane::phone
