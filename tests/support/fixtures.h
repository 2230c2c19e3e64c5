// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures of the record tests: a private data directory, plain POSIX TCP
// clients and a wait that keeps Qt events flowing.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Readable QStrings in GoogleTest's messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tolvane::testing {

// Points XDG_DATA_HOME at a fresh temporary directory for its lifetime.
class TempDataHome {
public:
    TempDataHome();
    ~TempDataHome();
    QString path() const { return dir_.path(); }
    // Where the window keeps the dial history under it.
    QString historyPath() const { return dir_.path() + QStringLiteral("/tolvane/wendo_temp.txt"); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// A connected loopback TCP client (blocking socket). The receive timeout is
// a generous bound that only ends a test whose server is broken; ctest's
// timeout stops a hang sooner than that would matter.
class Client {
public:
    // `address`: an IPv4 or IPv6 literal, 127.0.0.1 by default. `from`: the
    // client's own address (127.0.0.2 stands in for another host); unset:
    // the system's choice.
    explicit Client(std::uint16_t port, const char* address = "127.0.0.1", const char* from = nullptr);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    int fd() const { return fd_; }
    // The client's own port.
    std::uint16_t localPort() const;
    void send(const std::string& bytes);
    // Reads to the end of the stream. Sets reset() when the stream ended by
    // a reset instead of an orderly close.
    std::string readAll();
    bool reset() const { return reset_; }
    // Ends the connection with a reset (SO_LINGER 0).
    void abort();

private:
    int fd_ = -1;
    bool reset_ = false;
};

// A file's bytes, or "<missing>" when it cannot be read.
QByteArray contentOf(const QString& path);
// Writes the bytes as the whole file, creating its directory.
void writeFile(const QString& path, const QByteArray& bytes);

// Connects, sends `first` if not empty, reads to the end of the stream.
std::string fetch(std::uint16_t port, const std::string& first = {});

// A listening socket on a free loopback-reachable port (any address).
class PortBlocker {
public:
    PortBlocker();
    ~PortBlocker();
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Waits, processing Qt events, until pred() or the timeout.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));
bool waitForImpl(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds timeout) {
    return waitForImpl(std::function<bool()>(pred), timeout);
}

}  // namespace tolvane::testing
