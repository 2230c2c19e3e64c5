// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/record/burst.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tolvane::bench {

// Opens `clients` nonblocking connections to the loopback port all at once, then polls them until
// each one closes or `bound` runs out. A connection counts as served only when it reaches end of
// stream after receiving exactly `bytes`. Any other end counts as failed, and connections still
// open at the deadline count as waiting. lastServedMs is the time from the start to the latest
// served close.
BurstResult runBurst(std::uint16_t port, int clients, std::chrono::milliseconds bound, std::size_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // The limit is raised to two descriptors per client plus 64, capped at the hard limit. For
    // example, 1000 clients ask for 2064.
    if (limit.rlim_cur < rlim_t(clients) * 2 + 64) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(clients) * 2 + 64);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    BurstResult r;
    std::vector<pollfd> fds;
    std::vector<std::size_t> got;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < clients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // A nonblocking connect normally returns EINPROGRESS. It is kept as pending, and poll
        // reports when it finishes or fails.
        if (fd < 0 || (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)) {
            if (fd >= 0) ::close(fd);
            ++r.failed;
            continue;
        }
        fds.push_back({fd, POLLIN, 0});
        got.push_back(0);
    }
    std::size_t open = fds.size();
    const auto end = start + bound;
    char buffer[65536];
    while (open > 0 && std::chrono::steady_clock::now() < end) {
        // The 100 ms timeout makes the loop recheck the deadline even when nothing arrives.
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                got[i] += std::size_t(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // With bytes = 5, receiving 5 and then end of stream counts as served; receiving 3 and
            // then end of stream, or a reset, counts as failed.
            if (n == 0 && got[i] == bytes) {
                ++r.served;
                r.lastServedMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            } else {
                ++r.failed;
            }
            ::close(fds[i].fd);
            // poll ignores a negative fd, so a finished entry stays in place and its index still
            // matches got.
            fds[i].fd = -1;
            --open;
        }
    }
    for (auto& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    r.waiting = open;
    return r;
}

}  // namespace tolvane::bench
