// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of the record benchmark: a bare-bones accept-write-close
// server on plain POSIX sockets and epoll, one thread, no graceful close.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace tolvane::bench {

class BareServer {
public:
    // Listens on the loopback address, any free port, with the backlog.
    BareServer(std::string payload, int backlog);
    ~BareServer();
    BareServer(const BareServer&) = delete;
    BareServer& operator=(const BareServer&) = delete;
    std::uint16_t port() const { return port_; }

private:
    void run();
    std::string payload_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace tolvane::bench
