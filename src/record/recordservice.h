// The record service: TCP on every local IPv4 address, port 21;
// each connection receives the current snapshot of the record view followed
// by CR LF, and is closed. Nothing is read or answered.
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
// - Running out of descriptors (EMFILE, ENFILE, ENOBUFS, ENOMEM) pauses
//   accepting for a short time instead of spinning; pending clients stay in
//   the backlog and are served when descriptors are free again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace tolvane {

class RecordService {
public:
    struct Options {
        // The window always uses 21; tests and benchmarks may pick another
        // (0: any free port, see port()).
        std::uint16_t port = 21;
        int backlog = 5;
        // Time for the record to reach the client's side; then it is closed.
        std::chrono::milliseconds writeTimeout{10000};
        // Time to discard the client's input after the write before closing.
        std::chrono::milliseconds drainTimeout{2000};
        // Pause of the acceptor after running out of descriptors.
        std::chrono::milliseconds acceptRetryDelay{100};
        // Called on the io thread with an exception that escapes a
        // connection handler; serving goes on. Unset: the exception is dropped.
        std::function<void(std::exception_ptr)> onError;
    };

    // Inactive, with an empty view (wire bytes: CR LF).
    RecordService();
    // Deactivates.
    ~RecordService();
    RecordService(const RecordService &) = delete;
    RecordService &operator=(const RecordService &) = delete;

    // Opens the listening socket (address reuse on, every local IPv4
    // address, the given port, the backlog) and starts serving. Throws
    // tolvane::Error with bindErrorMessage() when the port cannot be bound.
    // Does nothing when already active.
    void activate(const Options &options);
    void activate() { activate(Options{}); }

    // Stops listening, closes every connection and ends the io thread;
    // returns within 5 seconds. Does nothing when inactive.
    void deactivate();

    bool isActive() const;
    // The bound port while active, otherwise 0.
    std::uint16_t port() const;

    // Publishes the view's text as it would be read back as one text (for a
    // record: the record's bytes and the view's CR LF). Any thread.
    void publish(std::string_view viewText);

    // The bytes a connection receives now: the view's text and CR LF.
    std::shared_ptr<const std::string> wireBytes() const;

    // Connections accepted and not yet closed (for tests).
    std::size_t openConnections() const;

    // "Could not bind socket. Address and port are already in use." for
    // EADDRINUSE; for EACCES/EPERM a message saying that the program lacks
    // the right to bind the port; otherwise the system's reason.
    static std::string bindErrorMessage(std::error_code error, std::uint16_t port);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::atomic<std::shared_ptr<const std::string>> wire_;
};

} // namespace tolvane
