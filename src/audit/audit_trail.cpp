// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/audit_trail.h"

#include "audit/fetch_summary.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace tolvane::audit {

namespace {

std::string reasonOf(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// mkdir -p for the file's directory, private to the user.
void makeParent(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
}

}  // namespace

AuditTrail::AuditTrail(Options options) : options_(std::move(options)) {
    if (options_.systemLog && !options_.systemLogWriter) openlog("tolvane", LOG_PID, LOG_AUTHPRIV);
    thread_ = std::thread([this] { run(); });
}

AuditTrail::~AuditTrail() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

namespace {
// The writer gathers records for up to this long before writing them, so
// thousands of fetches a second cost a few writes, not thousands; a queue
// this long is written at once.
constexpr auto kGather = std::chrono::milliseconds(20);
constexpr std::size_t kBatch = 4096;
}  // namespace

void AuditTrail::record(AuditEvent event) {
    bool wake;
    {
        std::lock_guard lock(mutex_);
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
    done_.wait(lock, [&] { return handled_ >= target; });
}

int AuditTrail::priorityOf(EventKind kind) {
    return (kind == EventKind::recordRefused || kind == EventKind::recordsLost ? LOG_NOTICE : LOG_INFO) | LOG_AUTHPRIV;
}

void AuditTrail::log(int priority, const std::string& line) {
    if (!options_.systemLog) return;
    if (options_.systemLogWriter)
        options_.systemLogWriter(priority, line);
    else
        syslog(priority, "%s", line.c_str());
}

void AuditTrail::trouble(const std::string& message) {
    if (failing_) return;
    failing_ = true;
    if (options_.onTrouble) options_.onTrouble(message);
}

void AuditTrail::writeFile(std::string& lines) {
    if (options_.filePath.empty()) return;
    pending_ += lines;
    if (fd_ < 0) {
        makeParent(options_.filePath);
        fd_ = ::open(options_.filePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            trouble("cannot open the audit file " + options_.filePath + ": " + reasonOf(errno));
        } else {
            // A file made by someone else's umask or copied in is private again.
            struct stat st {};
            if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077)) ::fchmod(fd_, st.st_mode & 0700);
        }
    }
    std::size_t written = 0;
    while (fd_ >= 0 && written < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + written, pending_.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            trouble("cannot write the audit file " + options_.filePath + ": " + reasonOf(n < 0 ? errno : ENOSPC));
            // Opened again next time: the file may have been replaced.
            ::close(fd_);
            fd_ = -1;
            break;
        }
        written += std::size_t(n);
    }
    // Only whole lines are held back; a line cut short by a full disk is
    // completed on the next write, so the file stays one record per line.
    if (written > 0) frontStarted_ = pending_[written - 1] != '\n';
    pending_.erase(0, written);
    if (pending_.empty()) {
        frontStarted_ = false;
        if (failing_ && lost_ == 0) failing_ = false;
        if (lost_ > 0) {
            AuditEvent e;
            e.kind = EventKind::recordsLost;
            e.count = lost_;
            e.reason = "the audit file did not take them";
            lost_ = 0;
            std::string line = jsonLine(e) + '\n';
            log(priorityOf(e.kind), jsonLine(e));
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
        ++lost_;
    }
}

void AuditTrail::run() {
    FetchSummary summary;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty() && !stop_ && !flushing_) {
            if (const auto due = summary.nextDue())
                wake_.wait_until(lock, *due);
            else
                wake_.wait(lock);
        }
        if (!queue_.empty())
            wake_.wait_for(lock, kGather, [this] { return stop_ || flushing_ || queue_.size() >= kBatch; });
        flushing_ = false;
        std::deque<AuditEvent> batch;
        batch.swap(queue_);
        const bool stopping = stop_;
        lock.unlock();

        std::string lines;
        for (const AuditEvent& e : batch) {
            std::string line = jsonLine(e);
            if (e.kind == EventKind::recordFetched)
                summary.add(e);
            else
                log(priorityOf(e.kind), line);
            lines += line;
            lines += '\n';
        }
        for (const std::string& line : stopping ? summary.all() : summary.due(AuditEvent::Clock::now()))
            log(priorityOf(EventKind::recordFetched), line);
        if (!lines.empty() || !pending_.empty()) writeFile(lines);

        lock.lock();
        handled_ += batch.size();
        done_.notify_all();
        if (stopping && queue_.empty()) return;
    }
}

}  // namespace tolvane::audit
