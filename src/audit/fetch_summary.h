// SPDX-License-Identifier: GPL-3.0-or-later
// Record fetches may come thousands a second: the system log gets them as one
// line per peer and minute with a count, while the audit file keeps each one.
// Pure: the caller feeds fetches and the time, and writes the lines.
#pragma once

#include "audit/audit_record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::audit {

class FetchSummary {
public:
    using Clock = AuditEvent::Clock;

    // Counts one record_fetched event in its peer's minute.
    void add(const AuditEvent& fetch);

    // The lines of every minute that has ended by `now`, oldest first; they
    // are forgotten once returned.
    std::vector<std::string> due(Clock::time_point now);
    // The lines of every minute held, ended or not (at shutdown).
    std::vector<std::string> all();
    // When the earliest minute held ends; nothing when none is held.
    std::optional<Clock::time_point> nextDue() const;

    // One summary line: {"time":END,"event":"record_fetched_summary",
    // "peer":PEER,"transport":T,"minute":START,"count":N,"patient_ids":[...]}.
    static std::string line(std::int64_t minute, const std::string& peer, const std::string& transport,
                            std::uint64_t count, const std::vector<std::string>& patientIds);

private:
    struct Count {
        std::uint64_t count = 0;
        std::vector<std::string> patientIds;  // distinct, in order of first fetch
    };
    // (minute since the epoch, peer address, transport)
    using Key = std::pair<std::int64_t, std::pair<std::string, std::string>>;
    std::vector<std::string> take(std::int64_t beforeMinute);
    std::map<Key, Count> counts_;
};

}  // namespace tolvane::audit
