// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/audit_trail.h"

#include "audit/fetch_summary.h"
#include "common/error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <syslog.h>

namespace tolvane::audit {

namespace {

std::string reasonOf(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// The writer gathers records for up to this long before writing them, so
// thousands of fetches a second cost a few writes, not thousands; a queue
// this long is written at once.
constexpr auto kGather = std::chrono::milliseconds(20);
constexpr std::size_t kBatch = 4096;

std::optional<AuditEvent::Clock::time_point> earliest(std::optional<AuditEvent::Clock::time_point> a,
                                                      std::optional<AuditEvent::Clock::time_point> b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
}

}  // namespace

AuditTrail::AuditTrail(Options options)
    : options_(std::move(options)), file_(options_.filePath), systemLog_(options_.systemLogSocket) {
    if (!options_.filePath.empty() && file_.open() == AuditFile::Problem::notRegular) throw Error(file_.message());
    thread_ = std::thread([this] { run(); });
}

AuditTrail::~AuditTrail() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void AuditTrail::record(AuditEvent event) {
    bool wake;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= options_.maxQueued) {
            // The writer cannot keep up (or is held up): count, never hold.
            ++dropped_;
            return;
        }
        queue_.push_back(std::move(event));
        ++pushed_;
        // The writer waits for a first record, or gathers more for a while.
        wake = queue_.size() == 1 || queue_.size() == kBatch;
    }
    if (wake) wake_.notify_one();
}

void AuditTrail::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = pushed_;
    flushing_ = true;
    wake_.notify_one();
    done_.wait(lock, [&] { return handled_ >= target && !reopen_ && !reopening_; });
}

void AuditTrail::reopen() {
    {
        std::lock_guard lock(mutex_);
        reopen_ = true;
    }
    wake_.notify_one();
}

int AuditTrail::priorityOf(EventKind kind) {
    return (kind == EventKind::recordRefused || kind == EventKind::recordsLost ? LOG_NOTICE : LOG_INFO) | LOG_AUTHPRIV;
}

void AuditTrail::trouble(bool& spell, const std::string& message) {
    if (spell) return;
    spell = true;
    if (options_.onTrouble) options_.onTrouble(message);
}

void AuditTrail::log(int priority, const std::string& line) {
    if (!options_.systemLog) return;
    switch (systemLog_.send(priority, line)) {
        case SystemLog::Sent::sent:
            logFailing_ = false;
            if (logLost_ > 0) {
                AuditEvent e;
                e.kind = EventKind::recordsLost;
                e.count = logLost_;
                e.reason = "the system log did not take them";
                if (systemLog_.send(priorityOf(e.kind), jsonLine(e)) == SystemLog::Sent::sent) logLost_ = 0;
            }
            break;
        case SystemLog::Sent::full:
            ++logLost_;
            trouble(logFailing_,
                    "the system log takes no more records (it does not read them); they go to the audit file alone "
                    "until it does, and then it gets the count of those it missed");
            break;
        case SystemLog::Sent::unreachable:
            // No log daemon on this machine, or it is restarting: syslog(3)
            // would drop the line without a word as well.
            break;
    }
}

void AuditTrail::lost(std::uint64_t count, const char* reason, std::string& lines) {
    AuditEvent e;
    e.kind = EventKind::recordsLost;
    e.count = count;
    e.reason = reason;
    const std::string line = jsonLine(e);
    log(priorityOf(e.kind), line);
    lines += line;
    lines += '\n';
}

void AuditTrail::writeFile(std::string& lines) {
    if (options_.filePath.empty()) return;
    pending_ += lines;
    if (!file_.isOpen() && file_.open() != AuditFile::Problem::none)
        trouble(fileFailing_, file_.message() + "; the records wait in memory until it takes them");
    writePending();
    if (pending_.empty()) {
        frontStarted_ = false;
        if (fileFailing_ && fileLost_ == 0) fileFailing_ = false;
        if (fileLost_ > 0) {
            std::string line;
            lost(std::exchange(fileLost_, 0), "the audit file did not take them", line);
            writeFile(line);
        }
        return;
    }
    // Beyond the bound the oldest whole lines go, counted; a line already
    // begun in the file stays, to be completed.
    const std::size_t keep = frontStarted_ ? pending_.find('\n') + 1 : 0;
    while (pending_.size() > options_.maxPendingBytes) {
        const std::size_t eol = pending_.find('\n', keep);
        if (eol == std::string::npos) break;
        pending_.erase(keep, eol + 1 - keep);
        ++fileLost_;
    }
}

void AuditTrail::writePending() {
    std::size_t written = 0;
    while (file_.isOpen() && written < pending_.size()) {
        const ssize_t n = file_.write(pending_.data() + written, pending_.size() - written);
        if (n <= 0) {
            trouble(fileFailing_, "cannot write the audit file " + file_.path() + ": " +
                                      reasonOf(n < 0 ? errno : ENOSPC) +
                                      "; the records wait in memory until it takes them");
            // Opened again next time: the file may have been replaced.
            file_.close();
            break;
        }
        written += std::size_t(n);
    }
    // Only whole lines are held back; a line cut short by a full disk is
    // completed on the next write, so the file stays one record per line.
    if (written > 0) frontStarted_ = pending_[written - 1] != '\n';
    pending_.erase(0, written);
}

AuditTrail::Taken AuditTrail::take(std::unique_lock<std::mutex>& lock, const FetchSummary& fetches,
                                   const FetchSummary& refusals) {
    const auto idle = [this] { return queue_.empty() && !stop_ && !flushing_ && !reopen_ && dropped_ == 0; };
    if (idle()) {
        if (const auto due = earliest(fetches.nextDue(), refusals.nextDue()))
            wake_.wait_until(lock, *due, [&] { return !idle(); });
        else
            wake_.wait(lock, [&] { return !idle(); });
    }
    if (!queue_.empty())
        wake_.wait_for(lock, kGather, [this] { return stop_ || flushing_ || queue_.size() >= kBatch; });
    flushing_ = false;
    Taken taken;
    taken.events.swap(queue_);
    taken.dropped = std::exchange(dropped_, 0);
    taken.reopen = std::exchange(reopen_, false);
    reopening_ = taken.reopen;
    taken.stopping = stop_;
    return taken;
}

void AuditTrail::handle(Taken& taken, FetchSummary& fetches, FetchSummary& refusals) {
    std::string lines;
    for (const AuditEvent& e : taken.events) {
        // A fetch goes to the file alone (the system log gets its summary);
        // a refusal only when it is its peer's first of the minute.
        if (e.kind == EventKind::recordRefused && !refusals.add(e)) continue;
        std::string line = jsonLine(e);
        if (e.kind == EventKind::recordFetched)
            fetches.add(e);
        else
            log(priorityOf(e.kind), line);
        lines += line;
        lines += '\n';
    }
    if (taken.dropped > 0) {
        trouble(queueFailing_, "records come faster than they can be written; those beyond " +
                                   std::to_string(options_.maxQueued) +
                                   " waiting are dropped, and their count is written");
        lost(taken.dropped, "the audit queue was full", lines);
    } else if (!taken.events.empty()) {
        queueFailing_ = false;
    }
    const auto now = AuditEvent::Clock::now();
    for (const std::string& line : taken.stopping ? fetches.all() : fetches.due(now))
        log(priorityOf(EventKind::recordFetched), line);
    for (const std::string& line : taken.stopping ? refusals.all() : refusals.due(now)) {
        log(priorityOf(EventKind::recordRefused), line);
        lines += line;
        lines += '\n';
    }
    // Rotated away, deleted, or asked for: the next lines go to a new file.
    if (taken.reopen || file_.replaced()) file_.close();
    if (!lines.empty() || !pending_.empty() || taken.reopen) writeFile(lines);
}

void AuditTrail::run() {
    FetchSummary fetches(EventKind::recordFetched);
    FetchSummary refusals(EventKind::recordRefused);
    std::unique_lock lock(mutex_);
    for (;;) {
        Taken taken = take(lock, fetches, refusals);
        lock.unlock();
        handle(taken, fetches, refusals);
        lock.lock();
        handled_ += taken.events.size();
        reopening_ = false;
        done_.notify_all();
        if (taken.stopping && queue_.empty()) return;
    }
}

}  // namespace tolvane::audit
