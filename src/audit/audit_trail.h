// SPDX-License-Identifier: GPL-3.0-or-later
// The audit trail: every record goes to an append-only file (one JSON object
// per line, mode 0600) and to the system log (ident "tolvane", facility
// LOG_AUTHPRIV, so only administrators read it). Fetches and refusals are
// summarised per peer and minute (fetch_summary.h): the file keeps every
// fetch and the system log their summaries; both keep a peer's first
// refusal of a minute and a count of the rest. Everything else goes to both
// as it is.
//
// The trail never blocks the program and never grows without bound:
// - record() only pushes onto a bounded queue; a writer thread, woken by a
//   condition variable, formats and writes. Records beyond the bound are
//   counted, and the count is written as audit_records_lost.
// - The writer gathers records for a few milliseconds before each write, so
//   a flood of fetches costs a few writes a second rather than one each.
// - The system log is written on a non-blocking socket (system_log.h): a
//   daemon that does not read costs the lines it did not take, counted.
// - The file is a regular file or nothing (audit_file.h). A write that fails
//   (full disk, unwritable file) is reported once, the records are kept in
//   memory up to a bound and written when the file takes them again; beyond
//   the bound they are counted and the count written on recovery.
// - A file moved or deleted (log rotation) is noticed at the next batch, and
//   reopen() (SIGHUP) closes it: the next batch goes to a new file.
#pragma once

#include "audit/audit_file.h"
#include "audit/audit_record.h"
#include "audit/system_log.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tolvane::audit {

class FetchSummary;

class AuditTrail : public AuditSink {
public:
    struct Options {
        // The audit file; its directory is made (0700) when missing. Empty:
        // no file.
        std::string filePath;
        // Whether records go to the system log, and its datagram socket.
        bool systemLog = true;
        std::string systemLogSocket = "/dev/log";
        // Trouble (a file that fails, a system log that stalls, a queue
        // that overflows); called once per spell of it, on the writer
        // thread. The message says what and what becomes of the records.
        std::function<void(const std::string& message)> onTrouble;
        // Records held in memory while the file refuses them.
        std::size_t maxPendingBytes = 16 * 1024 * 1024;
        // Records waiting for the writer; beyond, they are counted as lost.
        std::size_t maxQueued = 32768;
    };

    // Opens the file. Throws tolvane::Error when the path is not a regular
    // file (a FIFO, a device, a symbolic link, ...): nothing is audited
    // there. Other failures to open are troubles, retried at each write.
    explicit AuditTrail(Options options);
    // Writes everything recorded and the open summaries, then ends the
    // writer thread.
    ~AuditTrail() override;
    AuditTrail(const AuditTrail&) = delete;
    AuditTrail& operator=(const AuditTrail&) = delete;

    // Any thread; returns after the push.
    void record(AuditEvent event) override;

    // Waits until every record pushed before the call has been handed to
    // the file and the system log (or failed to be), and a reopen() asked
    // for is done.
    void flush();

    // Any thread: the file is closed before the next write and opened
    // anew by its path (after log rotation).
    void reopen();

    // The system-log priority of each kind: notice for refusals, info else.
    static int priorityOf(EventKind kind);

private:
    struct Taken {
        std::deque<AuditEvent> events;
        std::uint64_t dropped = 0;
        bool reopen = false;
        bool stopping = false;
    };
    void run();
    Taken take(std::unique_lock<std::mutex>& lock, const FetchSummary& fetches, const FetchSummary& refusals);
    void handle(Taken& taken, FetchSummary& fetches, FetchSummary& refusals);
    void lost(std::uint64_t count, const char* reason, std::string& lines);
    void writeFile(std::string& lines);
    void writePending();
    void log(int priority, const std::string& line);
    void trouble(bool& spell, const std::string& message);

    Options options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<AuditEvent> queue_;
    std::uint64_t pushed_ = 0;
    std::uint64_t handled_ = 0;
    std::uint64_t dropped_ = 0;  // beyond maxQueued, not yet reported
    bool stop_ = false;
    bool flushing_ = false;
    bool reopen_ = false;
    bool reopening_ = false;  // the writer is at it

    // Writer thread only:
    AuditFile file_;
    SystemLog systemLog_;
    std::string pending_;        // lines the file did not take yet
    bool frontStarted_ = false;  // the first pending line is partly in the file
    std::uint64_t fileLost_ = 0;
    std::uint64_t logLost_ = 0;
    bool fileFailing_ = false;
    bool logFailing_ = false;
    bool queueFailing_ = false;

    std::thread thread_;
};

}  // namespace tolvane::audit
