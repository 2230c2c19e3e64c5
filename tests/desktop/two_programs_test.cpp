// SPDX-License-Identifier: GPL-3.0-or-later
// Two separate programs on the session bus: this test and TestPeer.

#include "tests/desktop/bus_test_support.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace tolvane::desktop;
using namespace tolvane::testing;

namespace {

// Each test starts the TestPeer program, reads the peer's window handle from its READY line, and
// records every message this process's application window receives, so the tests can check what
// arrived after their own sends return.
class TwoProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        add = windows.RegisterWindowMessageA("TOLVANE_TEST_ADD");
        go = windows.RegisterWindowMessageA("TOLVANE_TEST_GO");
        done = windows.RegisterWindowMessageA("TOLVANE_TEST_DONE");
        relay = windows.RegisterWindowMessageA("TOLVANE_TEST_RELAY");
        // The hook returns true for every message, marking each as handled, and answers only ADD,
        // with the sum of wParam and lParam.
        windows.InstallHook([this](TMessage& m) {
            got.push_back(Record(windows.ApplicationWindow(), m.Msg, m.WParam, m.LParam));
            if (m.Msg == add) m.Result = static_cast<LRESULT>(m.WParam) + m.LParam;
            return true;
        });
        peerProcess.start(QStringLiteral(TOLVANE_TEST_PEER), {});
        ASSERT_TRUE(peerProcess.waitForStarted());
        // Waits until the peer prints a line or exits, so a peer that dies at start fails SetUp at
        // the READY check instead of blocking on readLine.
        ASSERT_TRUE(
            ProcessUntil([&] { return peerProcess.canReadLine() || peerProcess.state() == QProcess::NotRunning; }));
        const QByteArray line = peerProcess.readLine().trimmed();
        ASSERT_TRUE(line.startsWith("READY ")) << line.toStdString();
        bool ok = false;
        // The hex digits after "READY " become the handle; for example, "READY 0000002A" gives 42.
        peer = line.mid(6).toUInt(&ok, 16);
        ASSERT_TRUE(ok);
    }

    void TearDown() override {
        // Closing our write end closes the peer's standard input, which is its signal to quit; it
        // gets ten seconds before it is killed.
        peerProcess.closeWriteChannel();
        if (!peerProcess.waitForFinished(10000)) peerProcess.kill();
        peerProcess.waitForFinished();
    }

    // Keeps arrival order, so back() is the latest delivery of that message.
    std::vector<Delivery> Received(UINT msg) const {
        std::vector<Delivery> out;
        for (const auto& d : got)
            if (d.msg == msg) out.push_back(d);
        return out;
    }

    SessionBusWindowSystem windows;
    std::vector<Delivery> got;
    UINT add = 0, go = 0, done = 0, relay = 0;
    QProcess peerProcess;
    HWND peer = 0;
};

TEST_F(TwoProgramsTest, SendingToEachOtherAtTheSameMomentDoesNotDeadlock) {
    const HWND self = windows.ApplicationWindow();
    for (int round = 1; round <= 10; ++round) {
        // The peer starts its send to us on GO while ours to it is on the way.
        windows.SendMessageA(HWND_BROADCAST, go, self, 0);
        // Our send to the peer overlaps the peer's send to us; in round 3 the answer must be 3 +
        // 1000 = 1003.
        EXPECT_EQ(windows.SendMessageA(peer, add, round, 1000), round + 1000);
        // The peer sends DONE only after its own ADD to us has returned, so the DONE count
        // reaching the round number means that round's send finished.
        ASSERT_TRUE(ProcessUntil([&] { return Received(done).size() == std::size_t(round); }));
        EXPECT_EQ(Received(done).back().lParam, 42) << "the peer's send to us failed in round " << round;
    }
    // We never send ADD to ourselves, so every recorded ADD came from the peer: one for each
    // round.
    EXPECT_EQ(Received(add).size(), 10u);
}

TEST_F(TwoProgramsTest, PeerSendsToUsWhileWeWaitForItsAnswer) {
    // The 42 (40 + 2) can only come back if our hook answers the peer's ADD while we are still
    // blocked in this send.
    EXPECT_EQ(windows.SendMessageA(peer, relay, windows.ApplicationWindow(), 0), 42);
    ASSERT_EQ(Received(add).size(), 1u);
}

TEST_F(TwoProgramsTest, CopyDataGoesThereAndBack) {
    const std::string ping("PING", 5);  // the text and its zero byte
    COPYDATASTRUCT cds{3, static_cast<std::uint32_t>(ping.size()), ping.data()};
    // The echo is checked right after this call, with no ProcessUntil, so it must be delivered
    // while the send is still waiting.
    EXPECT_EQ(windows.SendMessageA(peer, WM_COPYDATA, windows.ApplicationWindow(), reinterpret_cast<LPARAM>(&cds)), 1);
    const auto echoes = Received(WM_COPYDATA);
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_EQ(echoes[0].wParam, peer);
    EXPECT_EQ(echoes[0].lParam, 3);
    // The peer copies cbData bytes, so the zero byte survives: the data must be the 10 bytes
    // "echo:PING\0".
    EXPECT_EQ(echoes[0].data, "echo:" + ping);
}

TEST_F(TwoProgramsTest, SendToAProgramThatEndedAnswersZero) {
    EXPECT_EQ(windows.SendMessageA(peer, add, 1, 2), 3);
    peerProcess.kill();
    ASSERT_TRUE(peerProcess.waitForFinished());
    // Once the peer has exited, a send to its old handle returns 0 instead of waiting.
    EXPECT_EQ(windows.SendMessageA(peer, add, 1, 2), 0);
}

}  // namespace
