// SPDX-License-Identifier: GPL-3.0-or-later
// The TLS side of the record benchmark: a bare TLS server (blocking threads,
// each: accept, handshake, write, close_notify, close) as the yardstick,
// and a load of TLS clients, each a thread doing full handshakes (no session
// resumption) and reading the record to the end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::bench {

// A self-signed P-256 certificate and key made by openssl(1) in a temporary
// directory, removed with the object.
class TestCertificate {
public:
    TestCertificate();
    ~TestCertificate();
    std::string certificateFile() const { return dir_ + "/cert.pem"; }
    std::string keyFile() const { return dir_ + "/key.pem"; }

private:
    std::string dir_;
};

class BareTlsServer {
public:
    // `threads`: how many connections it serves at once.
    BareTlsServer(std::string payload, const TestCertificate& certificate, int backlog, int threads);
    ~BareTlsServer();
    BareTlsServer(const BareTlsServer&) = delete;
    BareTlsServer& operator=(const BareTlsServer&) = delete;
    std::uint16_t port() const { return port_; }

private:
    void run();
    std::string payload_;
    void* ctx_ = nullptr;  // SSL_CTX
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct TlsLoadResult {
    std::uint64_t completed = 0;
    std::uint64_t failed = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? double(completed) / seconds : 0; }
};

TlsLoadResult runTlsLoad(std::uint16_t port, int clients, std::chrono::milliseconds duration,
                         std::size_t expectedBytes);

// `clients` threads connect at the same moment, each makes a full handshake
// and reads the record; returns how many got it whole. Run in a process of
// its own, so that the server's memory is measured alone.
std::uint64_t runTlsBurstClients(std::uint16_t port, int clients, std::size_t expectedBytes);

}  // namespace tolvane::bench
