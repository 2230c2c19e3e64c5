// SPDX-License-Identifier: GPL-3.0-or-later
// build/bin/skype-standin as a separate program on a private session bus,
// driven from here through the bus backend as the component would drive it.

#include "tests/support/standin_bus_fixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::phone {
namespace {

using namespace tolvane::testing;

TEST_F(StandinOnTheBus, AttachesAndAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartStandin());
    ASSERT_NO_FATAL_FAILURE(AttachToStandin());
    const desktop::HWND api = attaches[0].window;
    EXPECT_EQ(api, ApiWindowFromOutput());

    EXPECT_EQ(Send(api, "PING"), 1);
    ASSERT_TRUE(WaitFor([&] { return texts.size() >= 1; })) << Output();
    EXPECT_EQ(texts, std::vector<std::string>{"PONG"});

    texts.clear();
    EXPECT_EQ(Send(api, "CALL echo123"), 1);
    ASSERT_TRUE(WaitFor([&] { return texts.size() >= 3; })) << Output();
    EXPECT_EQ(texts,
              (std::vector<std::string>{"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING", "CALL 1 STATUS RINGING"}));

    // A line on its standard input reaches the attached program as a text.
    texts.clear();
    process.write("CALL 1 STATUS INPROGRESS\n");
    ASSERT_TRUE(WaitFor([&] { return !texts.empty(); })) << Output();
    EXPECT_EQ(texts, std::vector<std::string>{"CALL 1 STATUS INPROGRESS"});

    ASSERT_TRUE(WaitFor([&] { return OutputHasLine(">> CALL 1 STATUS INPROGRESS"); })) << Output();
    process.terminate();  // SIGTERM: a clean exit
    ASSERT_TRUE(WaitFor([&] { return process.state() == QProcess::NotRunning; })) << Output();
    output += process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The line went down before the stand-in did.
    EXPECT_EQ(texts.back(), "CONNSTATUS OFFLINE");
    for (const char* line :
         {"<< PING", ">> PONG", "<< CALL echo123", ">> CALL 1 STATUS RINGING", ">> CONNSTATUS OFFLINE"})
        EXPECT_TRUE(OutputHasLine(line)) << line << "\n" << Output();
}

// A stand-in killed outright says nothing more: its windows' names going
// from the bus tell the programs that follow it.
TEST_F(StandinOnTheBus, ItsWindowsGoFromTheBusWhenItIsKilled) {
    std::vector<std::pair<desktop::HWND, bool>> seen;
    windows->WatchPresence([&](desktop::HWND window, bool present) { seen.emplace_back(window, present); });
    ASSERT_NO_FATAL_FAILURE(StartStandin());
    const desktop::HWND api = ApiWindowFromOutput();
    const auto saw = [&](bool present) {
        return std::find(seen.begin(), seen.end(), std::pair{api, present}) != seen.end();
    };
    ASSERT_TRUE(WaitFor([&] { return saw(true); }));
    process.kill();
    ASSERT_TRUE(WaitFor([&] { return saw(false); })) << Output();
}

TEST_F(StandinOnTheBus, KeepsRunningWhenStandardInputEnds) {
    ASSERT_NO_FATAL_FAILURE(StartStandin());
    process.closeWriteChannel();
    ASSERT_TRUE(WaitFor([&] { return OutputHasLine("# end of standard input; still running"); })) << Output();
    ASSERT_NO_FATAL_FAILURE(AttachToStandin());
    EXPECT_EQ(Send(attaches[0].window, "GET CURRENTUSERHANDLE"), 1);
    ASSERT_TRUE(WaitFor([&] { return !texts.empty(); })) << Output();
    EXPECT_EQ(texts, std::vector<std::string>{"CURRENTUSERHANDLE tolvane.operator"});
}

TEST_F(StandinOnTheBus, ExitsAtEndOfInputWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(StartStandin({"--exit-on-eof"}));
    process.closeWriteChannel();
    ASSERT_TRUE(WaitFor([&] { return process.state() == QProcess::NotRunning; })) << Output();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

// A mistake on the command line: one line naming it, a pointer to --help,
// status 2, as tolvane answers its own.
TEST(StandinProgram, RefusesABadCommandLine) {
    const std::pair<QStringList, std::string> cases[] = {
        {{"--bogus"}, "skype-standin: Unknown option '--bogus'.\nTry 'skype-standin --help'.\n"},
        {{"--protocol", "0"},
         "skype-standin: --protocol must be a number from 1 to 1000, not \"0\"\nTry 'skype-standin --help'.\n"}};
    for (const auto& [arguments, expected] : cases) {
        QProcess process;
        process.start(QStringLiteral(STANDIN_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForFinished(10'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_EQ(process.readAllStandardError().toStdString(), expected);
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
    }
}

// Replies sent while this side still waits in its send: the bus backend must
// deliver them to us meanwhile, as Windows does.
TEST_F(StandinOnTheBus, RepliesWhileTheCommandIsHandled) {
    ASSERT_NO_FATAL_FAILURE(StartStandin({"--replies", "during", "--protocol", "3"}));
    ASSERT_NO_FATAL_FAILURE(AttachToStandin());
    // Each reply is already here when the send returns.
    EXPECT_EQ(Send(attaches[0].window, "PROTOCOL 4"), 1);
    EXPECT_EQ(texts, std::vector<std::string>{"PROTOCOL 3"});
    EXPECT_EQ(Send(attaches[0].window, "PING"), 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"PROTOCOL 3", "PONG"}));
}

}  // namespace
}  // namespace tolvane::phone
