// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/fetch_summary.h"

#include <algorithm>
#include <limits>

namespace tolvane::audit {

namespace {
std::int64_t minuteOf(FetchSummary::Clock::time_point t) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return s >= 0 ? s / 60 : (s - 59) / 60;
}
FetchSummary::Clock::time_point startOf(std::int64_t minute) {
    return FetchSummary::Clock::time_point(std::chrono::minutes(minute));
}
// A patient list longer than this says only how many more there were: one
// line must stay a line.
constexpr std::size_t kMaxIds = 20;
}  // namespace

void FetchSummary::add(const AuditEvent& fetch) {
    Count& c = counts_[{minuteOf(fetch.time), {fetch.peerAddress, fetch.transport}}];
    ++c.count;
    if (c.patientIds.size() <= kMaxIds &&
        std::find(c.patientIds.begin(), c.patientIds.end(), fetch.patientId) == c.patientIds.end())
        c.patientIds.push_back(fetch.patientId);
}

std::vector<std::string> FetchSummary::due(Clock::time_point now) { return take(minuteOf(now)); }

std::vector<std::string> FetchSummary::all() { return take(std::numeric_limits<std::int64_t>::max()); }

std::optional<FetchSummary::Clock::time_point> FetchSummary::nextDue() const {
    if (counts_.empty()) return std::nullopt;
    return startOf(counts_.begin()->first.first + 1);
}

std::vector<std::string> FetchSummary::take(std::int64_t beforeMinute) {
    std::vector<std::string> lines;
    auto it = counts_.begin();
    for (; it != counts_.end() && it->first.first < beforeMinute; ++it)
        lines.push_back(line(it->first.first, it->first.second.first, it->first.second.second, it->second.count,
                             it->second.patientIds));
    counts_.erase(counts_.begin(), it);
    return lines;
}

std::string FetchSummary::line(std::int64_t minute, const std::string& peer, const std::string& transport,
                               std::uint64_t count, const std::vector<std::string>& patientIds) {
    std::string out = "{\"time\":" + jsonString(isoTime(startOf(minute + 1))) +
                      ",\"event\":\"record_fetched_summary\",\"peer\":" + jsonString(peer) +
                      ",\"transport\":" + jsonString(transport) +
                      ",\"minute\":" + jsonString(isoTime(startOf(minute))) + ",\"count\":" + std::to_string(count) +
                      ",\"patient_ids\":[";
    for (std::size_t i = 0; i < patientIds.size() && i < kMaxIds; ++i) {
        if (i) out += ',';
        out += jsonString(patientIds[i]);
    }
    out += ']';
    if (patientIds.size() > kMaxIds) out += ",\"more_patients\":true";
    out += '}';
    return out;
}

}  // namespace tolvane::audit
