// SPDX-License-Identifier: GPL-3.0-or-later
// The audit trail: every record goes to an append-only file (one JSON object
// per line, mode 0600) and to the system log (ident "tolvane", facility
// LOG_AUTHPRIV, so only administrators read it). Record fetches go to the
// file one by one and to the system log summarised per peer and minute
// (fetch_summary.h); everything else goes to both as it is.
//
// record() only pushes onto a queue: a writer thread, woken by a condition
// variable, does the formatting and the writing, so an audit record never
// delays serving by more than the push. The writer gathers records for a
// few milliseconds before each write, so a flood of fetches costs a few
// writes a second rather than one each. A write that fails (full disk,
// unwritable file) is reported once through onTrouble, the records are kept
// in memory up to a bound and written when the file takes them again;
// beyond the bound they are counted and the count is written on recovery.
#pragma once

#include "audit/audit_record.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tolvane::audit {

class AuditTrail : public AuditSink {
public:
    struct Options {
        // The audit file; its directory is made (0700) when missing. Empty:
        // no file.
        std::string filePath;
        // Whether records go to the system log.
        bool systemLog = true;
        // Writes one system-log line; null: syslog(3) at LOG_AUTHPRIV. Tests
        // collect the lines. Called on the writer thread.
        std::function<void(int priority, const std::string& line)> systemLogWriter;
        // A write failed; called once per spell of failures, on the writer
        // thread. The message names the file and the reason.
        std::function<void(const std::string& message)> onTrouble;
        // Records held in memory while the file refuses them.
        std::size_t maxPendingBytes = 16 * 1024 * 1024;
    };

    explicit AuditTrail(Options options);
    // Writes everything recorded and the open summaries, then ends the
    // writer thread.
    ~AuditTrail() override;
    AuditTrail(const AuditTrail&) = delete;
    AuditTrail& operator=(const AuditTrail&) = delete;

    // Any thread; returns after the push.
    void record(AuditEvent event) override;

    // Waits until every record pushed before the call has been handed to
    // the file and the system log (or failed to be).
    void flush();

    // The system-log priority of each kind: notice for refusals, info else.
    static int priorityOf(EventKind kind);

private:
    void run();
    void writeFile(std::string& lines);
    void log(int priority, const std::string& line);
    void trouble(const std::string& message);

    Options options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<AuditEvent> queue_;
    std::uint64_t pushed_ = 0;
    std::uint64_t handled_ = 0;
    bool stop_ = false;
    bool flushing_ = false;

    // Writer thread only:
    int fd_ = -1;
    std::string pending_;        // lines the file did not take yet
    bool frontStarted_ = false;  // the first pending line is partly in the file
    std::uint64_t lost_ = 0;
    bool failing_ = false;

    std::thread thread_;
};

}  // namespace tolvane::audit
