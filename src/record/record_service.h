// SPDX-License-Identifier: GPL-3.0-or-later
// The record service: TCP on every local address, port 21 (IPv4, and IPv6
// where the machine has it), or on the addresses it is given; each
// connection receives the current snapshot of the record view followed by
// CR LF, and is closed. Nothing is read or answered. The same over TLS on a
// second port when a certificate is given, with client certificates required
// when a client CA is given. Peers outside the allow list are closed at
// once; every fetch and refusal goes to the audit trail.
//
// Design
// - Standalone asio on one io thread: every connection is a few asynchronous
//   operations on that thread, so thousands of clients are not thousands of
//   threads. The service uses no Qt; the window (servermain.h) owns it.
// - Consistent copy: publish() replaces an immutable shared buffer that holds
//   the wire bytes (view text + CR LF) with one atomic store. A connection
//   takes the current buffer with one atomic load, without waiting for the
//   GUI thread, and never sees a half-replaced record.
// - Graceful close: after the write the sending side is shut down (the client
//   sees the end of the stream at once), then the client's input is read and
//   discarded until the client closes or the drain time runs out, and only
//   then is the socket closed; so no reset destroys the record in the
//   client's receive buffer because the client had sent something.
// - A client that does not take the record within the write time is closed.
//   A client that resets mid-write ends only its own connection.
// - Backlog: the system's maximum. Under a burst a full accept queue does not
//   just delay clients: with SYN cookies a client whose final ACK is dropped
//   believes it is connected while the server has no record of it, and as
//   the client sends nothing it would wait forever.
// - Running out of descriptors (EMFILE, ENFILE, ENOBUFS, ENOMEM), or any
//   other failure of accept that is not about one client, pauses accepting
//   for a short time instead of spinning; pending clients stay in the backlog
//   and are served when accepting works again. The pause and the resumption
//   are reported once each, not once per retry.
// - The allow list is checked on the peer address accept() returns, before
//   a byte is written; a refused peer is closed at once. The audit record
//   of a fetch is made when the write starts, with the patient ID carried by
//   the very snapshot written; recording it is one queue push.
// - TLS: asio's ssl over OpenSSL, TLS 1.2 at least. The handshake and the
//   write share the write time; after the write a close_notify is sent, and
//   the peer's answer waited for within the drain time.
#pragma once

#include "audit/audit_record.h"
#include "record/allow_list.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tolvane {

class RecordService {
public:
    // What happens inside the service, as it happens; called on the io
    // thread. The default reports the pauses of accepting on standard error.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void connectionOpened() {}
        virtual void connectionClosed() {}
        // A peer outside the allow list was closed without the record.
        virtual void connectionRefused() {}
        // Accepting stopped for `reason`; it is retried every acceptRetryDelay.
        virtual void acceptPaused(const std::string& reason);
        // The first connection accepted after a pause.
        virtual void acceptResumed();
    };

    struct Options {
        // The window always uses 21; tests and benchmarks may pick another
        // (0: any free port, see port()).
        std::uint16_t port = 21;
        int backlog = maxBacklog();
        // Time for the record to reach the client's side; then it is closed.
        std::chrono::milliseconds writeTimeout{10000};
        // Time to discard the client's input after the write before closing.
        std::chrono::milliseconds drainTimeout{2000};
        // Pause of the acceptor after running out of descriptors.
        std::chrono::milliseconds acceptRetryDelay{100};
        // Called on the io thread with an exception that escapes a
        // connection handler; serving goes on. Unset: the exception is dropped.
        std::function<void(std::exception_ptr)> onError;
        // Null: the default Observer. Must outlive the service's activity.
        Observer* observer = nullptr;

        // The addresses to listen on; empty: every IPv4 and IPv6 address.
        std::vector<IpAddress> listen;
        // Whether plain TCP is served on `port` (off: TLS only).
        bool plain = true;
        // Who may fetch; unset: everyone.
        std::optional<AllowList> allow;
        // Where fetches and refusals are recorded; null: nowhere. Must
        // outlive the service's activity.
        audit::AuditSink* audit = nullptr;

        struct Tls {
            // 0: any free port (see tlsPort()).
            std::uint16_t port = 0;
            // PEM files: the server's certificate chain and its key.
            std::string certificateFile;
            std::string keyFile;
            // PEM file of the CA that signs client certificates; empty: no
            // client certificate asked.
            std::string clientCaFile;
        };
        // The record over TLS as well; unset: no TLS.
        std::optional<Tls> tls;
    };

    // The system's maximum listen backlog (SOMAXCONN).
    static int maxBacklog();

    // Inactive, with an empty view (wire bytes: CR LF).
    RecordService();
    // Deactivates.
    ~RecordService();
    RecordService(const RecordService&) = delete;
    RecordService& operator=(const RecordService&) = delete;

    // Opens the listening sockets (address reuse on, the given port, the
    // backlog): 0.0.0.0, and [::] with IPV6_V6ONLY so the two do not
    // overlap and no other program can take the IPv6 side of the port. A
    // machine without IPv6 is served on IPv4 alone. With listen addresses,
    // each of them. Throws tolvane::Error with bindErrorMessage() when a
    // port cannot be bound, or naming the file and the reason when the TLS
    // certificate, key or client CA cannot be used; then nothing is served.
    // Does nothing when already active.
    void activate(const Options& options);
    void activate() { activate(Options{}); }

    // Stops listening, closes every connection and ends the io thread;
    // returns within 5 seconds. Does nothing when inactive.
    void deactivate();

    bool isActive() const;
    // The bound plain port while active, otherwise 0.
    std::uint16_t port() const;
    // The bound TLS port while active, otherwise 0.
    std::uint16_t tlsPort() const;

    // Publishes the view's text as it would be read back as one text (for a
    // record: the record's bytes and the view's CR LF), and the ID of the
    // patient it holds, for the audit trail. Any thread.
    void publish(std::string_view viewText, std::string_view patientId = {});

    // Whether the service also listens on IPv6 while active.
    bool servesIPv6() const;

    // "Could not bind socket. Address and port are already in use." for
    // EADDRINUSE; for EACCES/EPERM a message saying that the program lacks
    // the right to bind the port; otherwise the system's reason.
    static std::string bindErrorMessage(std::error_code error, std::uint16_t port);

    // What one fetch gets: the wire bytes and the patient they are about.
    struct Snapshot {
        std::string bytes;
        std::string patientId;
    };

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    // Published records outlive activations: a record published before
    // activate() is served by it.
    std::atomic<std::shared_ptr<const Snapshot>> wire_;
};

}  // namespace tolvane
