// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/record/tls_bench.h"

#include "bench/record/bare_server.h"

#include <arpa/inet.h>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tolvane::bench {

TestCertificate::TestCertificate() {
    char pattern[] = "/tmp/record-bench-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
                                keyFile() + "' -out '" + certificateFile() +
                                "' -days 2 -subj /CN=127.0.0.1 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
}

// Both files go first, since rmdir removes only an empty directory.
TestCertificate::~TestCertificate() {
    ::unlink(certificateFile().c_str());
    ::unlink(keyFile().c_str());
    ::rmdir(dir_.c_str());
}

// The certificate and key are loaded before the listening socket opens. Each of the `threads`
// threads runs the same accept loop on the shared socket, so at most that many connections are
// served at once.
BareTlsServer::BareTlsServer(std::string payload, const TestCertificate& certificate, int backlog, int threads)
    : payload_(std::move(payload)) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx, certificate.certificateFile().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, certificate.keyFile().c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("bare TLS server: certificate or key");
    ctx_ = ctx;
    listenFd_ = listenOnLoopback(backlog, 0, port_, "bare TLS server");
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

// The order matters. stop_ is set first, then shutdown wakes every accept blocked in run(). The
// socket is closed and the context freed only after all threads have joined and none uses them.
BareTlsServer::~BareTlsServer() {
    stop_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);  // wakes accept()
    for (auto& t : threads_) t.join();
    ::close(listenFd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

// Serves one connection at a time per thread, all of it blocking: accept, handshake, write the
// whole payload, close. The 5 s receive timeout keeps a silent client from holding a thread for
// longer than that. SSL_shutdown returns 0 when only our close_notify has gone out; the second
// call waits for the peer's.
void BareTlsServer::run() {
    while (!stop_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // After the shutdown in the destructor, accept fails with EINVAL, which ends the
            // thread. Any other accept error just retries.
            if (stop_ || errno == EINVAL) return;
            continue;
        }
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1 && SSL_write(ssl, payload_.data(), int(payload_.size())) == int(payload_.size())) {
            // close_notify, then the client's own, as the record service does.
            if (SSL_shutdown(ssl) == 0) SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }
}

namespace {
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
}  // namespace

// Each client thread repeats blocking connect, full handshake (the session cache is off, so
// nothing is resumed) and read until SSL_read returns 0 or less, until the time is up. seconds is
// the measured elapsed time, which includes the last connections finishing after the end.
TlsLoadResult runTlsLoad(std::uint16_t port, int clients, std::chrono::milliseconds duration,
                         std::size_t expectedBytes) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    std::atomic<std::uint64_t> completed{0}, failed{0};
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + duration;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            const sockaddr_in a = loopback(port);
            char buffer[4096];
            while (std::chrono::steady_clock::now() < end) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                timeval tv{5, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                std::size_t got = 0;
                bool closed = false;
                SSL* ssl = nullptr;
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                    ssl = SSL_new(ctx);
                    SSL_set_fd(ssl, fd);
                    if (SSL_connect(ssl) == 1) {
                        for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) got += std::size_t(n);
                        // Tells an orderly TLS close from a plain TCP close or a timeout ending
                        // the read. Without the peer's close_notify, the connection counts as
                        // failed even when every byte arrived.
                        closed = SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN;
                        SSL_shutdown(ssl);
                    }
                    SSL_free(ssl);
                }
                ::close(fd);
                (got == expectedBytes && closed ? completed : failed)++;
            }
        });
    for (auto& t : threads) t.join();
    SSL_CTX_free(ctx);
    TlsLoadResult r;
    r.completed = completed;
    r.failed = failed;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// One thread per client. The start barrier lines up the connect calls. connectedAll holds every
// handshake until all connects have returned; a failed connect still arrives there, so no thread
// waits forever. The 20 s receive timeout bounds each read. Returns how many clients read exactly
// expectedBytes; close_notify is not required here.
std::uint64_t runTlsBurstClients(std::uint16_t port, int clients, std::size_t expectedBytes) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    std::atomic<std::uint64_t> completed{0};
    std::barrier start(clients), connectedAll(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            const sockaddr_in a = loopback(port);
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            timeval tv{20, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            start.arrive_and_wait();
            std::size_t got = 0;
            char buffer[4096];
            const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
            // Every client connected before any handshake: the server holds
            // them all at once.
            connectedAll.arrive_and_wait();
            if (connected) {
                SSL* ssl = SSL_new(ctx);
                SSL_set_fd(ssl, fd);
                if (SSL_connect(ssl) == 1) {
                    for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) got += std::size_t(n);
                    SSL_shutdown(ssl);
                }
                SSL_free(ssl);
            }
            ::close(fd);
            if (got == expectedBytes) ++completed;
        });
    for (auto& t : threads) t.join();
    SSL_CTX_free(ctx);
    return completed;
}

}  // namespace tolvane::bench
