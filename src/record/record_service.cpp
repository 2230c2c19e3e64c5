// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/record_service.h"

#include "common/error.h"

#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <asio/executor_work_guard.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <locale.h>
#include <vector>
#include <optional>
#include <future>
#include <thread>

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

    Impl(const Options& o, std::atomic<std::shared_ptr<const std::string>>& w)
        : options(o), wire(w), observer(o.observer ? *o.observer : defaultObserver()) {}

    // One listening socket: IPv4, or IPv6 only.
    struct Listener {
        explicit Listener(asio::io_context& io) : acceptor(io), retry(io) {}
        tcp::acceptor acceptor;
        asio::steady_timer retry;
    };

    Options options;
    std::atomic<std::shared_ptr<const std::string>>& wire;
    Observer& observer;
    asio::io_context io{1};
    std::vector<std::unique_ptr<Listener>> listeners;
    asio::steady_timer sweepTimer{io};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::future<void> threadDone;
    std::uint16_t boundPort = 0;

    // io thread only:
    bool stopping = false;
    bool paused = false;        // accepting failed; reported until it works again
    bool sweeping = false;      // sweepTimer is armed
    List<Connection> writing;   // write in progress, deadline = writeTimeout
    List<Connection> draining;  // input being discarded, deadline = drainTimeout
    char discard[4096];

    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(Impl& s, tcp::socket&& sock) : service(s), socket(std::move(sock)) {}
        Impl& service;
        tcp::socket socket;
        std::shared_ptr<const std::string> bytes;  // keeps the snapshot alive while writing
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

        void start() {
            bytes = service.wire.load(std::memory_order_acquire);
            moveTo(&service.writing, service.options.writeTimeout);
            asio::async_write(socket, asio::buffer(*bytes),
                              [self = shared_from_this()](std::error_code ec, std::size_t) { self->written(ec); });
        }

        void written(const std::error_code& ec) {
            bytes.reset();
            if (ec || !list) {  // reset by the client, timed out, or deactivated
                finish();
                return;
            }
            std::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_send, ignored);
            moveTo(&service.draining, service.options.drainTimeout);
            drain();
        }

        void drain() {
            socket.async_read_some(asio::buffer(service.discard),
                                   [self = shared_from_this()](std::error_code ec, std::size_t) {
                                       if (ec || !self->list)
                                           self->finish();
                                       else
                                           self->drain();
                                   });
        }

        // Idempotent: closing makes the pending operation complete, which
        // calls finish() again.
        void finish() {
            if (list) moveTo(nullptr, {});
            if (socket.is_open()) {
                std::error_code ignored;
                socket.close(ignored);
                service.observer.connectionClosed();
            }
        }
    };

    void accept(Listener& l) {
        l.acceptor.async_accept([this, &l](std::error_code ec, tcp::socket socket) {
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
            observer.connectionOpened();
            std::make_shared<Connection>(*this, std::move(socket))->start();
            accept(l);
        });
    }

    // Opens, binds and listens; on failure returns the error and leaves
    // nothing open.
    std::error_code listen(const tcp::endpoint& endpoint) {
        auto l = std::make_unique<Listener>(io);
        std::error_code ec;
        l->acceptor.open(endpoint.protocol(), ec);
        if (!ec && endpoint.address().is_v6()) l->acceptor.set_option(asio::ip::v6_only(true), ec);
        if (!ec) l->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) l->acceptor.bind(endpoint, ec);
        if (!ec) l->acceptor.listen(options.backlog, ec);
        if (!ec) listeners.push_back(std::move(l));
        return ec;
    }

    // Both sockets on one port. With port 0 the system picks the IPv4 port,
    // which may be taken on IPv6: then both are tried again on a new one.
    void listenEverywhere() {
        const std::uint16_t port = options.port;
        for (int attempt = 0;; ++attempt) {
            listeners.clear();
            std::error_code ec = listen(tcp::endpoint(asio::ip::address_v4::any(), port));
            if (ec) throw Error(RecordService::bindErrorMessage(ec, port));
            const auto local = listeners.front()->acceptor.local_endpoint(ec);
            if (ec) throw Error(RecordService::bindErrorMessage(ec, port));
            boundPort = local.port();
            ec = listen(tcp::endpoint(asio::ip::address_v6::any(), boundPort));
            if (!ec || isNoIPv6(ec)) return;
            if (port == 0 && errnoOf(ec) == EADDRINUSE && attempt < 20) continue;
            listeners.clear();
            throw Error(RecordService::bindErrorMessage(ec, port));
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

    void closeAll() {
        stopping = true;
        for (auto& l : listeners) {
            std::error_code ignored;
            l->acceptor.close(ignored);
            l->retry.cancel();
        }
        sweepTimer.cancel();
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

RecordService::RecordService() : wire_(std::make_shared<const std::string>("\r\n")) {}

RecordService::~RecordService() { deactivate(); }

void RecordService::activate(const Options& options) {
    if (impl_) return;
    auto impl = std::make_unique<Impl>(options, wire_);
    impl->listenEverywhere();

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

void RecordService::publish(std::string_view viewText) {
    auto bytes = std::make_shared<std::string>();
    bytes->reserve(viewText.size() + 2);
    bytes->append(viewText);
    bytes->append("\r\n");  // write-line
    wire_.store(std::move(bytes), std::memory_order_release);
}

bool RecordService::servesIPv6() const { return impl_ && impl_->listeners.size() > 1; }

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
