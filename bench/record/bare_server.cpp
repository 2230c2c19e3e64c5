// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/record/bare_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::bench {

int listenOnLoopback(int backlog, int flags, std::uint16_t& port, const char* who) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // A zero sin_port asks the kernel for a free port, and getsockname reads back the port it
    // chose.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw std::runtime_error(std::string(who) + ": " + std::strerror(error));
    }
    port = ntohs(a.sin_port);
    return fd;
}

BareServer::BareServer(std::string payload, int backlog, bool graceful)
    : payload_(std::move(payload)), graceful_(graceful) {
    listenFd_ = listenOnLoopback(backlog, SOCK_NONBLOCK, port_, "bare server");
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listenFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
    ev.data.fd = stopFd_;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, stopFd_, &ev);
    // The thread starts only after every descriptor is registered, because run uses them at once.
    thread_ = std::thread([this] { run(); });
}

BareServer::~BareServer() {
    const std::uint64_t one = 1;
    (void)!::write(stopFd_, &one, sizeof one);
    thread_.join();
    ::close(stopFd_);
    ::close(epollFd_);
    ::close(listenFd_);
}

void BareServer::run() {
    epoll_event events[16];
    for (;;) {
        const int n = ::epoll_wait(epollFd_, events, 16, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == stopFd_) return;
            if (fd != listenFd_) {
                readable(fd);
                continue;
            }
            // Accept everything pending.
            for (;;) {
                const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                // The listening socket is nonblocking, so once the queue is empty accept4 fails
                // with EAGAIN and the loop ends instead of blocking.
                if (client < 0) break;
                accepted(client);
            }
        }
    }
}

void BareServer::accepted(int fd) {
    (void)!::send(fd, payload_.data(), payload_.size(), MSG_NOSIGNAL);
    if (!graceful_) {
        ::close(fd);
        return;
    }
    ::shutdown(fd, SHUT_WR);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
}

void BareServer::readable(int fd) {
    char discard[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, discard, sizeof discard, 0);
        if (n > 0) continue;
        // Nothing more to read right now; the next epoll event for this client brings it back
        // here.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        ::close(fd);  // end of stream or error; closing drops it from epoll
        return;
    }
}

}  // namespace tolvane::bench
