// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tolvane::testing {

// XDG_DATA_HOME's value and whether it was set at all are both kept, so the destructor can tell an
// unset variable from an empty one.
TempDataHome::TempDataHome()
    : previous_(qgetenv("XDG_DATA_HOME")), hadPrevious_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
}

TempDataHome::~TempDataHome() {
    // Restores the earlier state exactly: the old value, or no variable when none was set before.
    if (hadPrevious_)
        qputenv("XDG_DATA_HOME", previous_);
    else
        qunsetenv("XDG_DATA_HOME");
}

// The address is tried as IPv4 first, then as IPv6. The resulting len is the size of the matching
// sockaddr and is reused for both bind and connect. For example, "::1" fails the IPv4 parse and
// yields an AF_INET6 address with len equal to sizeof(sockaddr_in6).
Client::Client(std::uint16_t port, const char* address, const char* from) {
    sockaddr_storage a{};
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    if (::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof *v6;
    } else {
        throw std::runtime_error(std::string("not an address: ") + address);
    }
    fd_ = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // After 60 seconds without data, recv fails with a timeout error, which readAll throws on.
    timeval tv{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // `from` is parsed in the target's family, so an IPv6 `from` with an IPv4 target fails and
    // throws. Its port stays zero, so the system picks the local port.
    if (from) {
        sockaddr_storage own{};
        auto* own4 = reinterpret_cast<sockaddr_in*>(&own);
        auto* own6 = reinterpret_cast<sockaddr_in6*>(&own);
        own.ss_family = a.ss_family;
        const bool ok = a.ss_family == AF_INET ? ::inet_pton(AF_INET, from, &own4->sin_addr) == 1
                                               : ::inet_pton(AF_INET6, from, &own6->sin6_addr) == 1;
        if (!ok || ::bind(fd_, reinterpret_cast<sockaddr*>(&own), len) != 0) {
            const int e = errno;
            ::close(fd_);
            throw std::runtime_error(std::string("bind to ") + from + ": " + std::strerror(e));
        }
    }
    // The socket is closed before the throw, since a constructor that throws never reaches the
    // destructor.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        const int e = errno;
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error(std::string("connect: ") + std::strerror(e));
    }
}

// Returns 0 when getsockname fails; otherwise the family decides which port field is read.
std::uint16_t Client::localPort() const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&a)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

// A short send counts as a failure: the whole buffer must go out in one call.
void Client::send(const std::string& bytes) {
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
        throw std::runtime_error(std::string("send: ") + std::strerror(errno));
}

// Reads until recv returns 0 (an orderly close). EINTR retries. ECONNRESET ends the read with what
// arrived so far and sets reset_. Any other error, the receive timeout included, throws.
std::string Client::readAll() {
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            out.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ECONNRESET)
            reset_ = true;
        else if (n < 0)
            throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        return out;
    }
}

// Lingering with a zero timeout makes close discard unsent data and send a reset instead of a
// normal close.
void Client::abort() {
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    // Marks the socket closed so the destructor does not close it a second time.
    fd_ = -1;
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The ASSERT macros return only from writeFile, not from the calling test, which goes on after a
// recorded failure.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The Client closes its socket when this returns, after the peer has ended the stream.
std::string fetch(std::uint16_t port, const std::string& first) {
    Client c(port);
    if (!first.empty()) c.send(first);
    return c.readAll();
}

// Binding port 0 on every address lets the system pick a free port, which getsockname then reads
// back. Listening keeps that port taken for as long as the blocker lives.
PortBlocker::PortBlocker() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot open a listening socket");
    port_ = ntohs(a.sin_port);
}

PortBlocker::~PortBlocker() {
    if (fd_ >= 0) ::close(fd_);
}

// Polls pred. Between checks it runs Qt events for up to 10 ms when an application object exists,
// then sleeps 5 ms. It returns false only once the deadline has passed and pred is still false.
bool waitForImpl(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tolvane::testing
