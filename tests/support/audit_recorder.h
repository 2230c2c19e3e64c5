// SPDX-License-Identifier: GPL-3.0-or-later
// An audit sink that keeps what the record service records, for tests to
// wait on and look through.
#pragma once

#include "audit/audit_record.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tolvane::testing {

class AuditRecorder : public audit::AuditSink {
public:
    void record(audit::AuditEvent event) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    // The events once there are at least `count`; fewer when the bound
    // runs out (a broken service).
    std::vector<audit::AuditEvent> waitFor(std::size_t count,
                                           std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, bound, [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<audit::AuditEvent> now() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<audit::AuditEvent> events_;
};

}  // namespace tolvane::testing
