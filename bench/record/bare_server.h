// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of the record benchmark: a bare-bones accept-write-close
// server on plain POSIX sockets and epoll, one thread. Abrupt: close right
// after the write. Graceful: as the record service closes, shut down the
// sending side, read the client's input until it closes, then close.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace tolvane::bench {

// A listening TCP socket on 127.0.0.1 on a free port (SO_REUSEADDR; `flags`
// added to the socket type, e.g. SOCK_NONBLOCK). Throws std::runtime_error
// naming `who` when it cannot be made.
int listenOnLoopback(int backlog, int flags, std::uint16_t& port, const char* who);

class BareServer {
public:
    // Listens on the loopback address, any free port, with the backlog.
    BareServer(std::string payload, int backlog, bool graceful = false);
    ~BareServer();
    BareServer(const BareServer&) = delete;
    BareServer& operator=(const BareServer&) = delete;
    std::uint16_t port() const { return port_; }

private:
    void run();
    void accepted(int fd);
    void readable(int fd);
    std::string payload_;
    bool graceful_ = false;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace tolvane::bench
