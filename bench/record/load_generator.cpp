// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/record/load_generator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::bench {

using Clock = std::chrono::steady_clock;

// Nearest-rank percentile over a sorted copy, so latenciesMs keeps its order. The rank is p/100 ×
// (n−1), rounded to the nearest index. With 5 samples, p=50 gives 2.0, the third smallest; p=99
// gives 3.96, which rounds to 4, the largest. With no samples it returns 0.
double LoadResult::percentileMs(double p) const {
    if (latenciesMs.empty()) return 0;
    std::vector<double> sorted = latenciesMs;
    std::sort(sorted.begin(), sorted.end());
    const double rank = p / 100.0 * double(sorted.size() - 1);
    return sorted[std::size_t(std::lround(rank))];
}

namespace {

// One client's connection. fd -1 means the slot holds no open socket; started is the moment of the
// connect and the base of the latency; received counts the bytes since that connect.
struct Slot {
    int fd = -1;
    Clock::time_point started;
    std::size_t received = 0;
};

}  // namespace

// Keeps `clients` connections in flight in one epoll loop: each slot reopens as soon as its
// connection ends, until the time is up. After that the ones in flight may finish for up to 5 s
// more.
LoadResult runLoad(std::uint16_t port, int clients, std::chrono::milliseconds duration, std::size_t expectedBytes) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    LoadResult result;
    result.latenciesMs.reserve(1 << 20);
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Slot> slots(static_cast<std::size_t>(clients));
    char buffer[65536];

    // RUSAGE_THREAD counts user plus system time of the calling thread only, so CPU spent by other
    // threads of the process is left out.
    auto threadCpuSeconds = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double cpuStart = threadCpuSeconds();
    const auto start = Clock::now();
    const auto end = start + duration;
    bool stopping = false;
    int inFlight = 0;

    // A non-blocking connect normally answers EINPROGRESS, so only other errors count as failed.
    // The slot index goes into the epoll data so an event leads back to its slot. inFlight counts
    // only sockets that reached the epoll set.
    auto open = [&](std::size_t i) {
        Slot& s = slots[i];
        s.received = 0;
        s.started = Clock::now();
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s.fd < 0) {
            ++result.failed;
            return;
        }
        if (::connect(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
            ++result.failed;
            ::close(s.fd);
            s.fd = -1;
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, s.fd, &ev);
        ++inFlight;
    };
    // ok means the stream ended after exactly expectedBytes. The latency is kept even after
    // stopping, so connections in flight at the end enter the percentiles. completed and busyMs
    // grow only before stopping. Reopening the slot keeps the number of clients constant.
    auto finish = [&](std::size_t i, bool ok) {
        Slot& s = slots[i];
        if (ok) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - s.started).count();
            result.latenciesMs.push_back(ms);
            if (!stopping) {  // the rate counts the fixed time only
                ++result.completed;
                result.busyMs += ms;
            }
        } else {
            ++result.failed;
        }
        ::close(s.fd);  // also leaves the epoll set
        s.fd = -1;
        --inFlight;
        if (!stopping) open(i);
    };

    for (std::size_t i = 0; i < slots.size(); ++i) open(i);
    epoll_event events[256];
    while (inFlight > 0) {
        // Once the time is up, no slot reopens. The generator's CPU share is taken over the
        // elapsed wall time. Each open slot older than 100 ms counts as stalled.
        if (!stopping && Clock::now() >= end) {
            stopping = true;  // let the ones in flight end
            result.generatorCpu =
                (threadCpuSeconds() - cpuStart) / std::chrono::duration<double>(Clock::now() - start).count();
            const auto now = Clock::now();
            for (const Slot& s : slots)
                if (s.fd >= 0 && now - s.started > std::chrono::milliseconds(100)) ++result.stalledAtEnd;
        }
        // The 100 ms timeout lets the end-of-time and 5 s checks run even when no event arrives.
        const int n = ::epoll_wait(ep, events, 256, 100);
        for (int k = 0; k < n; ++k) {
            const std::size_t i = std::size_t(events[k].data.u64);
            Slot& s = slots[i];
            if (s.fd < 0) continue;
            // Reads until the socket would block. A return of 0 is the end of the stream. A
            // refused or reset connect surfaces here as a recv error and counts as failed. EAGAIN
            // or EINTR leaves the slot waiting for its next event.
            for (;;) {
                const ssize_t got = ::recv(s.fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    s.received += std::size_t(got);
                    continue;
                }
                if (got == 0) {
                    finish(i, s.received == expectedBytes);
                } else if (errno != EAGAIN && errno != EINTR) {
                    finish(i, false);
                }
                break;
            }
        }
        // Connections still open at this break are closed below and counted neither as completed
        // nor as failed.
        if (stopping && Clock::now() > end + std::chrono::seconds(5)) break;  // bounded
    }
    for (Slot& s : slots)
        if (s.fd >= 0) ::close(s.fd);
    // The nominal duration, not the elapsed time, matching completed, which counts only
    // connections that ended before stopping.
    result.seconds = std::chrono::duration<double>(duration).count();
    ::close(ep);
    return result;
}

}  // namespace tolvane::bench
