// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_socket_watch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tolvane::phone {
namespace {

// A socket of `type` bound to 127.0.0.1:`port` (0: any free port); its port.
int Bound(int type, int port, int& boundPort) {
    // SOCK_CLOEXEC keeps the descriptor from passing into any child process.
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, and -1 is returned if the socket or the bind fails.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    socklen_t length = sizeof address;
    // getsockname reads back the port actually bound, which is needed when 0 was asked for.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    return fd;
}

// Sends a one-byte datagram to the loopback port from a fresh socket on a free port, then closes
// that socket.
void SendTo(int port) {
    int unused = 0;
    const int fd = Bound(SOCK_DGRAM, 0, unused);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

// What the library does with a socket it is run for: reads what waits.
void ReadWhatWaits(int fd) {
    char byte;
    // MSG_DONTWAIT makes recv fail instead of blocking once the queue is empty, which ends the
    // loop.
    while (recv(fd, &byte, 1, MSG_DONTWAIT) > 0) {}
}

// The watch reports readiness through the Qt event loop, so the tests must spin it for `ms`
// milliseconds, up to 5 ms of events per call, before checking counts.
void RunEvents(int ms) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Only UDP sockets of this process bound to the port count. A TCP socket on the same number and a
// UDP socket on another port are left out, port 0 matches nothing, and a closed socket drops out.
TEST(UdpSocketsBoundTo, FindsOnlyOurUdpSocketsOnThatPort) {
    int port = 0, other = 0, tcpPort = 0;
    const int udp = Bound(SOCK_DGRAM, 0, port);
    ASSERT_GE(udp, 0);
    // This bind may fail, so the TCP socket is closed only when it was made.
    const int tcp = Bound(SOCK_STREAM, port, tcpPort);  // the same number, TCP
    const int elsewhere = Bound(SOCK_DGRAM, 0, other);
    ASSERT_GE(elsewhere, 0);
    EXPECT_EQ(UdpSocketsBoundTo(port), std::vector<int>{udp});
    EXPECT_TRUE(UdpSocketsBoundTo(0).empty());
    close(udp);
    EXPECT_TRUE(UdpSocketsBoundTo(port).empty());
    if (tcp >= 0) close(tcp);
    close(elsewhere);
}

class SipSocketWatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "sip_socket_watch_test";
        static char* argv[] = {name, nullptr};
        // A QCoreApplication is made only if none exists. argc and argv are static because Qt
        // keeps references to them for the application's lifetime.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

TEST_F(SipSocketWatchTest, RunsTheLibraryWhenADatagramWaitsUnlessPaused) {
    int port = 0;
    const int fd = Bound(SOCK_DGRAM, 0, port);
    ASSERT_GE(fd, 0);
    int runs = 0;
    // The callback plays the library's part: it drains the socket and counts the run.
    SipSocketWatch watch([&] {
        ReadWhatWaits(fd);
        ++runs;
    });
    watch.Watch(port);
    ASSERT_EQ(watch.Watched(), 1u);
    RunEvents(20);
    // With nothing waiting, the callback is not run.
    EXPECT_EQ(runs, 0);
    SendTo(port);
    RunEvents(50);
    EXPECT_EQ(runs, 1);

    watch.Pause(true);
    SendTo(port);
    RunEvents(50);
    // While paused, the datagram stays queued and the callback is not run.
    EXPECT_EQ(runs, 1);
    watch.Pause(false);
    RunEvents(50);
    // Resuming runs the callback for the datagram already waiting, with no new send.
    EXPECT_EQ(runs, 2);
    close(fd);
}

TEST_F(SipSocketWatchTest, ASocketLeftUnreadIsGivenUpOnUntilTheNextTick) {
    int port = 0;
    const int fd = Bound(SOCK_DGRAM, 0, port);
    ASSERT_GE(fd, 0);
    int runs = 0;
    // Since nothing is read, the socket stays readable after every run.
    SipSocketWatch watch([&] { ++runs; });  // reads nothing
    watch.Watch(port);
    SendTo(port);
    RunEvents(100);
    const int firstTick = runs;
    EXPECT_GT(firstTick, 0);
    // The watch runs the callback repeatedly but stops well short of one run per event-loop pass.
    EXPECT_LT(firstTick, 100);
    RunEvents(50);
    // Once it has given up, no further runs happen without a Tick.
    EXPECT_EQ(runs, firstTick);
    watch.Tick();
    RunEvents(100);
    EXPECT_GT(runs, firstTick);
    // Tick starts the socket over, allowing at most about as many runs again.
    EXPECT_LT(runs, 2 * firstTick + 1);
    close(fd);
}

TEST_F(SipSocketWatchTest, ASocketMadeAnewOnThePortIsWatchedAndOneGoneIsDropped) {
    int port = 0, again = 0, elsewhere = 0;
    const int first = Bound(SOCK_DGRAM, 0, port);
    ASSERT_GE(first, 0);
    int runs = 0;
    int current = first;
    SipSocketWatch watch([&] {
        ReadWhatWaits(current);
        ++runs;
    });
    watch.Watch(port);
    ASSERT_EQ(watch.Watched(), 1u);
    watch.Tick();
    // A Tick that finds the same socket keeps the count at one.
    EXPECT_EQ(watch.Watched(), 1u);

    // Closed, and another socket on the same port: most likely under the
    // same descriptor number, which must not fool the watch either way.
    close(first);
    current = Bound(SOCK_DGRAM, port, again);
    ASSERT_GE(current, 0);
    watch.Tick();
    // Tick must pick up the new socket on the port even if it reuses the old number.
    ASSERT_EQ(watch.Watched(), 1u);
    SendTo(port);
    RunEvents(50);
    // One run, because the callback drains the new socket through `current`.
    EXPECT_EQ(runs, 1);

    // Closed, and the number taken by a socket on some other port.
    close(current);
    const int other = Bound(SOCK_DGRAM, 0, elsewhere);
    watch.Tick();
    // The number may now belong to a socket on another port, and Tick must drop it, leaving
    // nothing watched.
    EXPECT_EQ(watch.Watched(), 0u);
    close(other);
}

}  // namespace
}  // namespace tolvane::phone
