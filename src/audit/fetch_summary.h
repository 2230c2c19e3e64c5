// SPDX-License-Identifier: GPL-3.0-or-later
// Record fetches may come thousands a second, and refusals as fast as anyone
// can connect: they are summarised as one line per peer and minute with a
// count. Fetches: the system log gets only the summaries (with the patient
// IDs), while the audit file keeps each one. Refusals: a peer's first in a
// minute is written as it is, to both, and the rest of its minute only as a
// count (with the reasons), so a flood costs a line a minute per peer.
// Pure: the caller feeds events and the time, and writes the lines.
#pragma once

#include "audit/audit_record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tolvane::audit {

class FetchSummary {
public:
    using Clock = AuditEvent::Clock;

    // Summarises events of `kind`: recordFetched or recordRefused.
    explicit FetchSummary(EventKind kind = EventKind::recordFetched);

    // Takes one event of the kind into its peer's minute; true when it is
    // the peer's first of the minute. A refusal is counted only when it is
    // not: the first one is written out as it is.
    bool add(const AuditEvent& event);

    // The lines of every minute that has ended by `now`, oldest first; they
    // are forgotten once returned. A minute with nothing counted has none.
    std::vector<std::string> due(Clock::time_point now);
    // The lines of every minute held, ended or not (at shutdown).
    std::vector<std::string> all();
    // When the earliest minute held ends; nothing when none is held.
    std::optional<Clock::time_point> nextDue() const;

    // One summary line: {"time":END,"event":"record_fetched_summary",
    // "peer":PEER,"transport":T,"minute":START,"count":N,"patient_ids":[...]},
    // or for refusals "record_refused_summary" with "reasons":[...].
    std::string line(std::int64_t minute, const std::string& peer, const std::string& transport, std::uint64_t count,
                     const std::vector<std::string>& values) const;

    // Peers held a minute at most; more peers than this in one minute are
    // counted together under the peer "other".
    static constexpr std::size_t kMaxPeers = 4096;

private:
    struct Count {
        std::uint64_t count = 0;
        std::vector<std::string> values;  // patient IDs or reasons, distinct, in order
    };
    // (minute since the epoch, peer address, transport)
    using Key = std::tuple<std::int64_t, std::string, std::string>;
    std::vector<std::string> take(std::int64_t beforeMinute);

    EventKind kind_;
    std::map<Key, Count> counts_;
};

}  // namespace tolvane::audit
