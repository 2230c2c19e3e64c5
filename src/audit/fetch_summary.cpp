// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/fetch_summary.h"

#include <algorithm>
#include <limits>

namespace tolvane::audit {

namespace {
// This division rounds down to whole minutes: s = -1 gives (-1-59)/60 = -1, the minute before the
// epoch, not minute 0.
std::int64_t minuteOf(FetchSummary::Clock::time_point t) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return s >= 0 ? s / 60 : (s - 59) / 60;
}
// This is the inverse of minuteOf: minute m starts at m*60 seconds, so startOf(m+1) is the moment
// minute m ends.
FetchSummary::Clock::time_point startOf(std::int64_t minute) {
    return FetchSummary::Clock::time_point(std::chrono::minutes(minute));
}
// A list longer than this says only that there were more: one line must stay
// a line.
constexpr std::size_t kMaxValues = 20;
}  // namespace

FetchSummary::FetchSummary(EventKind kind) : kind_(kind) {}

bool FetchSummary::add(const AuditEvent& e) {
    Key key{minuteOf(e.time), e.peerAddress, e.transport};
    // The bound counts keys across every minute held. Once it is reached, a key not already
    // present is filed under "other"; that key may itself be new, so the map can hold a few keys
    // beyond kMaxPeers.
    if (counts_.size() >= kMaxPeers && counts_.find(key) == counts_.end()) std::get<1>(key) = "other";
    const auto [it, first] = counts_.try_emplace(std::move(key));
    // A refusal that is the first of its key returns before being counted. Its Count stays at 0,
    // so take() writes no summary for a minute that held only that refusal.
    if (first && kind_ == EventKind::recordRefused) return true;
    Count& c = it->second;
    ++c.count;
    const std::string& value = kind_ == EventKind::recordRefused ? e.reason : e.patientId;
    // The `<=` lets values reach kMaxValues+1 entries. The extra entry is never printed, but it
    // makes line() add the "more_" flag.
    if (c.values.size() <= kMaxValues && std::find(c.values.begin(), c.values.end(), value) == c.values.end())
        c.values.push_back(value);
    return first;
}

std::vector<std::string> FetchSummary::due(Clock::time_point now) { return take(minuteOf(now)); }

std::vector<std::string> FetchSummary::all() { return take(std::numeric_limits<std::int64_t>::max()); }

std::optional<FetchSummary::Clock::time_point> FetchSummary::nextDue() const {
    if (counts_.empty()) return std::nullopt;
    // The map orders keys by minute first, so begin() holds the earliest minute.
    return startOf(std::get<0>(counts_.begin()->first) + 1);
}

std::vector<std::string> FetchSummary::take(std::int64_t beforeMinute) {
    std::vector<std::string> lines;
    auto it = counts_.begin();
    // The loop stops at the first key whose minute is beforeMinute or later; all() passes the
    // largest int64, so every key is taken.
    for (; it != counts_.end() && std::get<0>(it->first) < beforeMinute; ++it) {
        const auto& [minute, peer, transport] = it->first;
        if (it->second.count > 0) lines.push_back(line(minute, peer, transport, it->second.count, it->second.values));
    }
    counts_.erase(counts_.begin(), it);
    return lines;
}

std::string FetchSummary::line(std::int64_t minute, const std::string& peer, const std::string& transport,
                               std::uint64_t count, const std::vector<std::string>& values) const {
    const bool refusals = kind_ == EventKind::recordRefused;
    // "time" is when the minute ends, and "minute" is when it starts.
    std::string out = "{\"time\":" + jsonString(isoTime(startOf(minute + 1))) + ",\"event\":\"" +
                      std::string(eventName(kind_)) + "_summary\",\"peer\":" + jsonString(peer) +
                      ",\"transport\":" + jsonString(transport) +
                      ",\"minute\":" + jsonString(isoTime(startOf(minute))) + ",\"count\":" + std::to_string(count) +
                      (refusals ? ",\"reasons\":[" : ",\"patient_ids\":[");
    for (std::size_t i = 0; i < values.size() && i < kMaxValues; ++i) {
        if (i) out += ',';
        out += jsonString(values[i]);
    }
    out += ']';
    if (values.size() > kMaxValues) out += refusals ? ",\"more_reasons\":true" : ",\"more_patients\":true";
    out += '}';
    return out;
}

}  // namespace tolvane::audit
