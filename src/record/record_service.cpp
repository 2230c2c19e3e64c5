// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/record_service.h"

#include "common/error.h"
#include "record/tls_refusal.h"

#include <algorithm>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <future>
#include <locale.h>
#include <malloc.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <optional>
#include <thread>
#include <vector>

namespace tolvane {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The errno value of a system error; 0 for any other error. (asio's system
// category is its own, so comparing with std::errc does not work.)
int errnoOf(const std::error_code& ec) {
    const std::error_category& c = ec.category();
    if (c == asio::error::get_system_category() || c == std::system_category() || c == std::generic_category())
        return ec.value();
    return 0;
}

// Failures of accept() that concern one client only (it gave up, or the
// network reported an error pending on its connection): the next client may
// be accepted at once. Anything else, running out of descriptors first of
// all, would fail again straight away.
bool isClientError(const std::error_code& ec) {
    if (ec == asio::error::connection_aborted) return true;
    switch (errnoOf(ec)) {
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case EPERM:
            return true;
        default:
            return false;
    }
}

// The errors of a machine or namespace without IPv6.
bool isNoIPv6(const std::error_code& ec) {
    const int e = errnoOf(ec);
    return e == EAFNOSUPPORT || e == EPROTONOSUPPORT || e == EADDRNOTAVAIL;
}

RecordService::Observer& defaultObserver() {
    static RecordService::Observer observer;
    return observer;
}

IpAddress ipOf(const asio::ip::address& a) {
    if (a.is_v4()) return IpAddress::v4(a.to_v4().to_uint());
    return IpAddress::v6(a.to_v6().to_bytes());
}

asio::ip::address asioAddress(const IpAddress& a) {
    if (a.isV4()) return asio::ip::address_v4(a.v4HostOrder());
    return asio::ip::address_v6(a.bytes);
}

// The subject of a certificate, RFC 2253 form.
std::string subjectOf(X509* cert) {
    std::string subject;
    if (BIO* bio = BIO_new(BIO_s_mem())) {
        if (X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253) >= 0) {
            char* data = nullptr;
            const long n = BIO_get_mem_data(bio, &data);
            if (n > 0) subject.assign(data, std::size_t(n));
        }
        BIO_free(bio);
    }
    return subject;
}

// The subject of the client's certificate, RFC 2253 form; empty without one.
std::string peerSubject(SSL* ssl) {
    X509* cert = SSL_get1_peer_certificate(ssl);
    if (!cert) return {};
    std::string subject = subjectOf(cert);
    X509_free(cert);
    return subject;
}

std::string tlsError(const char* key, const std::string& file, const std::error_code& ec) {
    return std::string("[record] ") + key + " \"" + file + "\" cannot be used: " + ec.message();
}

// The server's TLS context: TLS 1.2 at least, and in TLS 1.2 only suites
// with forward secrecy and authenticated encryption (TLS 1.3 has no others);
// a client certificate signed by the client CA when one is given. A
// connection's buffers go back to the allocator while it waits, so a burst
// of clients holds no more than it must.
std::unique_ptr<asio::ssl::context> makeTlsContext(const RecordService::Options::Tls& tls) {
    using asio::ssl::context;
    auto ctx = std::make_unique<context>(context::tls_server);
    ctx->set_options(context::default_workarounds | context::no_sslv2 | context::no_sslv3 | context::no_tlsv1 |
                     context::no_tlsv1_1 | context::no_compression | context::single_dh_use);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(ctx->native_handle(), "ECDHE+AESGCM:ECDHE+CHACHA20") != 1)
        throw Error("the TLS library offers none of the record's TLS 1.2 suites (ECDHE with AES-GCM or ChaCha20)");
    SSL_CTX_set_mode(ctx->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    std::error_code ec;
    ctx->use_certificate_chain_file(tls.certificateFile, ec);
    if (ec) throw Error(tlsError("tls_certificate", tls.certificateFile, ec));
    ctx->use_private_key_file(tls.keyFile, context::pem, ec);
    if (ec) throw Error(tlsError("tls_key", tls.keyFile, ec));
    if (SSL_CTX_check_private_key(ctx->native_handle()) != 1)
        throw Error("[record] tls_key \"" + tls.keyFile + "\" is not the key of tls_certificate \"" +
                    tls.certificateFile + "\"");
    if (!tls.clientCaFile.empty()) {
        ctx->load_verify_file(tls.clientCaFile, ec);
        if (ec) throw Error(tlsError("tls_client_ca", tls.clientCaFile, ec));
        ctx->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
        if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(tls.clientCaFile.c_str()))
            SSL_CTX_set_client_CA_list(ctx->native_handle(), names);
        static const unsigned char sessionContext[] = "tolvane-record";
        SSL_CTX_set_session_id_context(ctx->native_handle(), sessionContext, sizeof sessionContext - 1);
    }
    return ctx;
}

// An intrusive FIFO of connections ordered by deadline: every connection in
// one list got the same timeout, so appending keeps the order.
template <class T>
struct List {
    T* head = nullptr;
    T* tail = nullptr;
    void push(T* c) {
        c->prev = tail;
        c->next = nullptr;
        (tail ? tail->next : head) = c;
        tail = c;
    }
    void remove(T* c) {
        (c->prev ? c->prev->next : head) = c->next;
        (c->next ? c->next->prev : tail) = c->prev;
        c->prev = c->next = nullptr;
    }
};

}  // namespace

struct RecordService::Impl {
    struct Connection;

    Impl(const Options& o, std::atomic<std::shared_ptr<const Snapshot>>& w)
        : options(o), wire(w), observer(o.observer ? *o.observer : defaultObserver()) {}
    // Connections the io context still holds end with it, after the timers.
    ~Impl() { stopping = true; }

    // One listening socket: IPv4, or IPv6 only; plain or TLS.
    struct Listener {
        Listener(asio::io_context& io, bool t) : acceptor(io), retry(io), tls(t) {}
        tcp::acceptor acceptor;
        asio::steady_timer retry;
        tcp::endpoint peer;  // of the connection being accepted
        bool tls;
        std::uint16_t port = 0;  // bound
    };

    Options options;
    std::atomic<std::shared_ptr<const Snapshot>>& wire;
    Observer& observer;
    asio::io_context io{1};
    std::unique_ptr<asio::ssl::context> tlsContext;
    std::vector<std::unique_ptr<Listener>> listeners;
    asio::steady_timer sweepTimer{io};
    asio::steady_timer trimTimer{io};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::future<void> threadDone;
    std::uint16_t boundPort = 0;
    std::uint16_t boundTlsPort = 0;

    // io thread only:
    bool stopping = false;
    bool paused = false;        // accepting failed; reported until it works again
    bool sweeping = false;      // sweepTimer is armed
    bool trimming = false;      // trimTimer is armed
    std::size_t live = 0;       // connections
    std::size_t sinceTrim = 0;  // connections since memory was last given back
    List<Connection> writing;   // handshake or write in progress, deadline = writeTimeout
    List<Connection> draining;  // input being discarded, deadline = drainTimeout
    char discard[4096];

    // What plain and TLS connections share: their place in the deadline
    // lists and the close.
    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(Impl& s, const tcp::endpoint& p) : service(s), peer(p) {
            ++service.live;
            ++service.sinceTrim;
        }
        virtual ~Connection() {
            if (--service.live == 0) service.giveMemoryBack();
        }
        virtual tcp::socket& socket() = 0;
        virtual void start() = 0;

        Impl& service;
        tcp::endpoint peer;
        std::shared_ptr<const Snapshot> snapshot;  // keeps the bytes alive while writing
        Clock::time_point deadline;
        List<Connection>* list = nullptr;
        Connection* prev = nullptr;
        Connection* next = nullptr;

        void moveTo(List<Connection>* to, std::chrono::milliseconds timeout) {
            if (list) list->remove(this);
            list = to;
            if (to) {
                deadline = Clock::now() + timeout;
                to->push(this);
                service.watchDeadlines();
            }
        }

        // The snapshot to write, recorded as fetched.
        const std::string& take(const char* transport, std::string subject = {}) {
            snapshot = service.wire.load(std::memory_order_acquire);
            if (service.options.audit)
                service.options.audit->record(audit::recordFetched(ipOf(peer.address()).text(), peer.port(), transport,
                                                                   std::move(subject), snapshot->patientId));
            return snapshot->bytes;
        }

        // Idempotent: closing makes the pending operation complete, which
        // calls finish() again.
        void finish() {
            if (list) moveTo(nullptr, {});
            if (socket().is_open()) {
                std::error_code ignored;
                socket().close(ignored);
                service.observer.connectionClosed();
            }
        }
    };

    struct PlainConnection : Connection {
        PlainConnection(Impl& s, tcp::socket&& sock, const tcp::endpoint& p)
            : Connection(s, p), sock(std::move(sock)) {}
        tcp::socket sock;
        tcp::socket& socket() override { return sock; }

        void start() override {
            moveTo(&service.writing, service.options.writeTimeout);
            asio::async_write(sock, asio::buffer(take("plain")),
                              [self = shared_from_this(), this](std::error_code ec, std::size_t) { written(ec); });
        }

        void written(const std::error_code& ec) {
            snapshot.reset();
            if (ec || !list) {  // reset by the client, timed out, or deactivated
                finish();
                return;
            }
            std::error_code ignored;
            sock.shutdown(tcp::socket::shutdown_send, ignored);
            moveTo(&service.draining, service.options.drainTimeout);
            drain();
        }

        void drain() {
            sock.async_read_some(asio::buffer(service.discard),
                                 [self = shared_from_this(), this](std::error_code ec, std::size_t) {
                                     if (ec || !list)
                                         finish();
                                     else
                                         drain();
                                 });
        }
    };

    struct TlsConnection : Connection {
        TlsConnection(Impl& s, tcp::socket&& sock, const tcp::endpoint& p, std::uint16_t port)
            : Connection(s, p), stream(std::move(sock), *s.tlsContext), localPort(port) {}
        asio::ssl::stream<tcp::socket> stream;
        std::uint16_t localPort;
        // The client certificate's first verification failure, and whose.
        long verifyError = X509_V_OK;
        std::string rejectedSubject;
        tcp::socket& socket() override { return stream.next_layer(); }

        bool verify(bool preverified, asio::ssl::verify_context& ctx) {
            if (!preverified && verifyError == X509_V_OK) {
                X509_STORE_CTX* store = ctx.native_handle();
                verifyError = X509_STORE_CTX_get_error(store);
                if (X509* leaf = X509_STORE_CTX_get0_cert(store)) rejectedSubject = subjectOf(leaf);
            }
            return preverified;
        }

        // Every failed handshake is a refused fetch, but for those of a
        // service being stopped.
        void refused(const std::error_code& ec) {
            if (service.stopping || !service.options.audit) return;
            const std::string reason = list ? tlsRefusalReason(verifyError, ec) : "timed out";
            service.options.audit->record(audit::recordRefused(ipOf(peer.address()).text(), peer.port(), "tls", reason,
                                                               localPort, rejectedSubject));
        }

        void start() override {
            // The record and close_notify are separate small writes: without
            // this the second waits for the client's delayed ACK.
            std::error_code ignored;
            stream.next_layer().set_option(tcp::no_delay(true), ignored);
            moveTo(&service.writing, service.options.writeTimeout);
            if (!service.options.tls->clientCaFile.empty())
                stream.set_verify_callback(
                    [this](bool preverified, asio::ssl::verify_context& ctx) { return verify(preverified, ctx); });
            stream.async_handshake(asio::ssl::stream_base::server,
                                   [self = shared_from_this(), this](std::error_code ec) { handshaken(ec); });
        }

        void handshaken(const std::error_code& ec) {
            if (ec || !list) {  // no or a wrong client certificate, not TLS, timed out
                refused(ec);
                finish();
                return;
            }
            asio::async_write(stream, asio::buffer(take("tls", peerSubject(stream.native_handle()))),
                              [self = shared_from_this(), this](std::error_code e, std::size_t) { written(e); });
        }

        void written(const std::error_code& ec) {
            snapshot.reset();
            if (ec || !list) {
                finish();
                return;
            }
            // close_notify, then the peer's own within the drain time.
            moveTo(&service.draining, service.options.drainTimeout);
            stream.async_shutdown([self = shared_from_this(), this](std::error_code) { finish(); });
        }
    };

    void accept(Listener& l) {
        l.acceptor.async_accept(l.peer, [this, &l](std::error_code ec, tcp::socket socket) {
            if (stopping || ec == asio::error::operation_aborted) return;
            if (ec) {
                if (isClientError(ec)) {
                    accept(l);
                    return;
                }
                // Retrying at once would spin on the still-readable
                // listening socket: pause, and say so once.
                if (!paused) {
                    paused = true;
                    observer.acceptPaused(ec.message());
                }
                l.retry.expires_after(options.acceptRetryDelay);
                l.retry.async_wait([this, &l](std::error_code e) {
                    if (!e && !stopping) accept(l);
                });
                return;
            }
            if (paused) {
                paused = false;
                observer.acceptResumed();
            }
            if (options.allow && !options.allow->allows(ipOf(l.peer.address()))) {
                refuse(socket, l);
            } else {
                observer.connectionOpened();
                std::shared_ptr<Connection> c;
                if (l.tls)
                    c = std::make_shared<TlsConnection>(*this, std::move(socket), l.peer, l.port);
                else
                    c = std::make_shared<PlainConnection>(*this, std::move(socket), l.peer);
                c->start();
            }
            accept(l);
        });
    }

    void refuse(tcp::socket& socket, const Listener& l) {
        std::error_code ignored;
        socket.close(ignored);
        if (options.audit)
            options.audit->record(audit::recordRefused(ipOf(l.peer.address()).text(), l.peer.port(),
                                                       l.tls ? "tls" : "plain", "not allowed", l.port));
        observer.connectionRefused();
    }

    // Opens, binds and listens; on failure returns the error and leaves
    // nothing open.
    std::error_code listen(const tcp::endpoint& endpoint, bool tls) {
        auto l = std::make_unique<Listener>(io, tls);
        std::error_code ec;
        l->acceptor.open(endpoint.protocol(), ec);
        if (!ec && endpoint.address().is_v6()) l->acceptor.set_option(asio::ip::v6_only(true), ec);
        if (!ec) l->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) l->acceptor.bind(endpoint, ec);
        if (!ec) l->acceptor.listen(options.backlog, ec);
        if (!ec) l->port = l->acceptor.local_endpoint(ec).port();
        if (!ec) listeners.push_back(std::move(l));
        return ec;
    }

    // Every address on one port; returns the port. With port 0 the first
    // socket gets one from the system, which may be taken for another
    // address: then all are tried again on a new one. `everywhere`: the two
    // wildcard addresses, where a machine without IPv6 is served on IPv4
    // alone. On failure nothing of this call stays open.
    std::uint16_t listenOn(const std::vector<asio::ip::address>& addresses, std::uint16_t port, bool tls,
                           bool everywhere) {
        const std::size_t first = listeners.size();
        for (int attempt = 0;; ++attempt) {
            listeners.erase(listeners.begin() + std::ptrdiff_t(first), listeners.end());
            std::uint16_t bound = port;
            std::error_code ec;
            std::size_t failed = 0;
            for (std::size_t i = 0; i < addresses.size() && !ec; ++i) {
                ec = listen(tcp::endpoint(addresses[i], bound), tls);
                if (ec && everywhere && addresses[i].is_v6() && isNoIPv6(ec)) {
                    ec.clear();
                    continue;
                }
                if (ec) failed = i;
                if (!ec && bound == 0) bound = listeners.back()->acceptor.local_endpoint(ec).port();
            }
            if (!ec) return bound;
            listeners.erase(listeners.begin() + std::ptrdiff_t(first), listeners.end());
            if (port == 0 && failed > 0 && errnoOf(ec) == EADDRINUSE && attempt < 20) continue;
            std::string message = RecordService::bindErrorMessage(ec, port);
            if (!everywhere) message += " (" + ipOf(addresses[failed]).text() + " port " + std::to_string(port) + ")";
            throw Error(message);
        }
    }

    void listenAll() {
        std::vector<asio::ip::address> addresses;
        for (const IpAddress& a : options.listen) addresses.push_back(asioAddress(a));
        const bool everywhere = addresses.empty();
        if (everywhere) addresses = {asio::ip::address_v4::any(), asio::ip::address_v6::any()};
        if (options.plain) boundPort = listenOn(addresses, options.port, false, everywhere);
        if (options.tls) {
            tlsContext = makeTlsContext(*options.tls);
            boundTlsPort = listenOn(addresses, options.tls->port, true, everywhere);
        }
    }

    static void closeExpired(List<Connection>& list, Clock::time_point now) {
        while (list.head && list.head->deadline <= now) list.head->finish();
    }

    // The deadlines are swept only while a connection has one: an idle
    // service does not wake.
    void watchDeadlines() {
        if (sweeping || stopping) return;
        sweeping = true;
        const auto interval = std::clamp(std::min(options.writeTimeout, options.drainTimeout) / 4,
                                         std::chrono::milliseconds(5), std::chrono::milliseconds(250));
        sweepTimer.expires_after(interval);
        sweepTimer.async_wait([this](std::error_code ec) {
            sweeping = false;
            if (ec || stopping) return;
            const auto now = Clock::now();
            closeExpired(writing, now);
            closeExpired(draining, now);
            if (writing.head || draining.head) watchDeadlines();
        });
    }

    // After a burst the allocator keeps the freed connections' memory (TLS
    // above all) in its heaps for good: once the service has been idle a
    // second, it is given back to the system. A single fetch now and then
    // does not call for it.
    static constexpr std::size_t kTrimAfter = 64;
    void giveMemoryBack() {
        if (stopping || trimming || sinceTrim < kTrimAfter) return;
        trimming = true;
        trimTimer.expires_after(std::chrono::seconds(1));
        trimTimer.async_wait([this](std::error_code ec) {
            trimming = false;
            if (ec || stopping || live > 0) return;
            sinceTrim = 0;
#ifdef __GLIBC__
            malloc_trim(0);
#endif
        });
    }

    void closeAll() {
        stopping = true;
        for (auto& l : listeners) {
            std::error_code ignored;
            l->acceptor.close(ignored);
            l->retry.cancel();
        }
        sweepTimer.cancel();
        trimTimer.cancel();
        while (writing.head) writing.head->finish();
        while (draining.head) draining.head->finish();
    }

    void run() {
        for (;;) {
            try {
                io.run();
                return;
            } catch (...) {
                if (options.onError) {
                    try {
                        options.onError(std::current_exception());
                    } catch (...) {}
                }
            }
        }
    }
};

RecordService::RecordService() : wire_(std::make_shared<const Snapshot>(Snapshot{"\r\n", {}})) {}

RecordService::~RecordService() { deactivate(); }

void RecordService::activate(const Options& options) {
    if (impl_) return;
    auto impl = std::make_unique<Impl>(options, wire_);
    impl->listenAll();

    impl->work.emplace(impl->io.get_executor());
    for (auto& l : impl->listeners) impl->accept(*l);
    std::promise<void> done;
    impl->threadDone = done.get_future();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw, done = std::move(done)]() mutable {
        raw->run();
        done.set_value();
    });
    impl_ = std::move(impl);
}

void RecordService::deactivate() {
    if (!impl_) return;
    Impl& impl = *impl_;
    asio::post(impl.io, [&impl] { impl.closeAll(); });
    impl.work.reset();
    // Every handler ends at once after closeAll(); the stop is a safety net
    // that keeps deactivation within 5 seconds whatever happens.
    if (impl.threadDone.wait_for(std::chrono::milliseconds(4000)) != std::future_status::ready) impl.io.stop();
    impl.thread.join();
    impl_.reset();  // closes whatever is left
}

bool RecordService::isActive() const { return impl_ != nullptr; }

std::uint16_t RecordService::port() const { return impl_ ? impl_->boundPort : 0; }

std::uint16_t RecordService::tlsPort() const { return impl_ ? impl_->boundTlsPort : 0; }

void RecordService::publish(std::string_view viewText, std::string_view patientId) {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->bytes.reserve(viewText.size() + 2);
    snapshot->bytes.append(viewText);
    snapshot->bytes.append("\r\n");  // write-line
    snapshot->patientId = patientId;
    wire_.store(std::move(snapshot), std::memory_order_release);
}

bool RecordService::servesIPv6() const {
    if (!impl_) return false;
    for (const auto& l : impl_->listeners)
        if (l->acceptor.local_endpoint().address().is_v6()) return true;
    return false;
}

int RecordService::maxBacklog() { return asio::socket_base::max_listen_connections; }

std::string RecordService::bindErrorMessage(std::error_code error, std::uint16_t port) {
    const int e = errnoOf(error);
    if (e == EADDRINUSE) return "Could not bind socket. Address and port are already in use.";
    if (e == EACCES || e == EPERM)
        return "Could not bind socket. The program lacks the right to bind port " + std::to_string(port) +
               " (ports below 1024 need root or the capability cap_net_bind_service, "
               "which the installation grants).";
    // The system's reason in English like the rest of the message, whatever
    // the locale (strerror() would translate it).
    static const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    std::string reason = e && english ? strerror_l(e, english) : error.message();
    if (!reason.empty() && reason.back() != '.') reason += '.';
    return "Could not bind socket. " + reason;
}

}  // namespace tolvane
