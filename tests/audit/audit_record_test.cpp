// SPDX-License-Identifier: GPL-3.0-or-later
// Audit lines: valid JSON whatever the peer or the operator typed, the UTC
// time, and the system log's count per peer and minute.
#include "audit/audit_record.h"

#include "audit/fetch_summary.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace tolvane::audit;

namespace {

// Builds a clock time from whole seconds plus milliseconds; negative seconds are allowed, so
// at(-1, 500) lands half a second before the epoch.
AuditEvent::Clock::time_point at(std::int64_t secondsSinceEpoch, int millis = 0) {
    return AuditEvent::Clock::time_point(std::chrono::seconds(secondsSinceEpoch) + std::chrono::milliseconds(millis));
}

// One case of the parameterised escape test: the input bytes, the exact quoted JSON expected, and
// a name used as the test's suffix.
struct Escape {
    const char* name;
    std::string text;
    std::string json;
};

class JsonString : public ::testing::TestWithParam<Escape> {};

TEST_P(JsonString, EscapesWhatJsonNeeds) { EXPECT_EQ(jsonString(GetParam().text), GetParam().json); }

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonString,
    ::testing::Values(Escape{"plain", "M123456789", "\"M123456789\""},
                      Escape{"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      Escape{"line_breaks", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
                      Escape{"controls", std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
                      Escape{"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
                      Escape{"utf8_kept", "王小明 é", "\"王小明 é\""},
                      Escape{"big5_bytes", "\xa4\xa4\xa4\xe5", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
                      Escape{"truncated_sequence", "a\xe4\xb8", "\"a\\ufffd\\ufffd\""},
                      Escape{"overlong", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
                      Escape{"surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
                      Escape{"above_unicode", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
                      Escape{"four_byte_kept", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsoTime, IsUtcWithMilliseconds) {
    EXPECT_EQ(isoTime(at(0)), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(isoTime(at(1797282245, 7)), "2026-12-14T21:04:05.007Z");
    // Minus one second plus 500 ms is -0.5 s, which must print as 23:59:59.500 on the day before
    // rather than rounding toward zero.
    EXPECT_EQ(isoTime(at(-1, 500)), "1969-12-31T23:59:59.500Z");
}

// Fields come in a fixed order per kind, and optional fields left empty or zero are left out of
// the line entirely.
TEST(JsonLine, EachKindWithItsFields) {
    AuditEvent fetched = recordFetched("127.0.0.2", 40000, "tls", "CN=ward \"3\"", "M1");
    fetched.time = at(0);
    EXPECT_EQ(jsonLine(fetched),
              R"({"time":"1970-01-01T00:00:00.000Z","event":"record_fetched","peer":"127.0.0.2","peer_port":40000,)"
              R"("transport":"tls","client_certificate":"CN=ward \"3\"","patient_id":"M1"})");

    // With only peer, port and transport, the refusal gets the reason "not allowed" and has no
    // port or client_certificate fields.
    AuditEvent refused = recordRefused("::1", 1, "plain");
    refused.time = at(0);
    EXPECT_EQ(jsonLine(refused),
              R"({"time":"1970-01-01T00:00:00.000Z","event":"record_refused","peer":"::1","peer_port":1,)"
              R"("transport":"plain","reason":"not allowed"})");
    // When given, the listening port and certificate sit between peer_port and transport, and the
    // reason comes last.
    AuditEvent expired = recordRefused("10.1.2.9", 2, "tls", "expired", 2121, "CN=ward-3");
    expired.time = at(0);
    EXPECT_EQ(jsonLine(expired),
              R"({"time":"1970-01-01T00:00:00.000Z","event":"record_refused","peer":"10.1.2.9","peer_port":2,)"
              R"("port":2121,"transport":"tls","client_certificate":"CN=ward-3","reason":"expired"})");

    AuditEvent rejected = referral(EventKind::referralRejected, "hospital:2575", "C42", "M1", "AR: unknown");
    rejected.time = at(0);
    EXPECT_EQ(jsonLine(rejected),
              R"({"time":"1970-01-01T00:00:00.000Z","event":"referral_rejected","receiver":"hospital:2575",)"
              R"("control_id":"C42","patient_id":"M1","reason":"AR: unknown"})");

    // A newline in the name must come out as the two characters \n, keeping the record on one
    // line.
    AuditEvent ended = call(EventKind::callEnded, "echo\n123", "FINISHED");
    ended.time = at(0);
    EXPECT_EQ(jsonLine(ended),
              R"({"time":"1970-01-01T00:00:00.000Z","event":"call_ended","name":"echo\n123","status":"FINISHED"})");

    // A nonzero call number appears between name and status.
    AuditEvent cut = call(EventKind::callEnded, "doctor", "FAILED", 3, "the phone program stopped");
    cut.time = at(0);
    EXPECT_EQ(jsonLine(cut), R"({"time":"1970-01-01T00:00:00.000Z","event":"call_ended","name":"doctor","call":3,)"
                             R"("status":"FAILED","reason":"the phone program stopped"})");
    // An empty status and call 0 are both omitted, so only name and reason follow the event.
    AuditEvent notPlaced = call(EventKind::callNotPlaced, "doctor", {}, 0, "not attached");
    notPlaced.time = at(0);
    EXPECT_EQ(jsonLine(notPlaced), R"({"time":"1970-01-01T00:00:00.000Z","event":"call_not_placed","name":"doctor",)"
                                   R"("reason":"not attached"})");
}

// Fetches are grouped by peer and minute; due(now) returns a line only for minutes that have fully
// ended by now.
TEST(FetchSummary, OneLinePerPeerAndMinuteOnceTheMinuteHasEnded) {
    FetchSummary summary;
    const auto fetch = [&](const char* peer, std::int64_t second, const char* patient) {
        AuditEvent e = recordFetched(peer, 1, "plain", {}, patient);
        e.time = at(second);
        summary.add(e);
    };
    fetch("127.0.0.2", 60, "M1");
    fetch("127.0.0.2", 61, "M1");
    fetch("127.0.0.3", 62, "M1");
    fetch("127.0.0.2", 119, "M2");
    fetch("127.0.0.2", 120, "M2");  // the next minute

    // At 119.999 s the first minute is still open, so nothing is due yet.
    EXPECT_TRUE(summary.due(at(119, 999)).empty());
    EXPECT_EQ(summary.nextDue(), at(120));
    const auto lines = summary.due(at(120));
    ASSERT_EQ(lines.size(), 2u);
    // The summary's time is the minute's end (00:02:00) and "minute" is its start. The patients
    // M1, M1 and M2 are listed once each, giving ["M1","M2"].
    EXPECT_EQ(lines[0],
              R"({"time":"1970-01-01T00:02:00.000Z","event":"record_fetched_summary","peer":"127.0.0.2",)"
              R"("transport":"plain","minute":"1970-01-01T00:01:00.000Z","count":3,"patient_ids":["M1","M2"]})");
    EXPECT_NE(lines[1].find(R"("peer":"127.0.0.3")"), std::string::npos);
    EXPECT_NE(lines[1].find(R"("count":1,)"), std::string::npos);

    // Only the 120 s fetch remains, in the minute ending at 180 s.
    EXPECT_EQ(summary.nextDue(), at(180));
    // all() returns what is left regardless of the clock, after which nextDue() is empty.
    const auto rest = summary.all();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_NE(rest[0].find(R"("minute":"1970-01-01T00:02:00.000Z","count":1)"), std::string::npos);
    EXPECT_FALSE(summary.nextDue());
}

// For refusals, add() returns true when the event should be logged as itself: only a peer's first
// refusal in a minute.
TEST(FetchSummary, RefusalsPassTheFirstOfAPeersMinuteAndCountTheRest) {
    FetchSummary summary(EventKind::recordRefused);
    const auto refuse = [&](const char* peer, std::int64_t second, const char* reason) {
        AuditEvent e = recordRefused(peer, 1, "tls", reason);
        e.time = at(second);
        return summary.add(e);
    };
    EXPECT_TRUE(refuse("127.0.0.2", 60, "expired"));
    EXPECT_FALSE(refuse("127.0.0.2", 61, "expired"));
    EXPECT_FALSE(refuse("127.0.0.2", 62, "unknown CA"));
    // The count covers only the refusals held back (61 and 62), so a peer with a single refusal
    // produces no summary line.
    EXPECT_TRUE(refuse("127.0.0.3", 62, "protocol"));  // alone in its minute: no summary
    EXPECT_TRUE(refuse("127.0.0.2", 120, "expired"));  // the next minute

    const auto lines = summary.due(at(120));
    ASSERT_EQ(lines.size(), 1u);
    // Reasons are listed once each, in order of arrival, and the count is 2, not 3.
    EXPECT_EQ(lines[0],
              R"({"time":"1970-01-01T00:02:00.000Z","event":"record_refused_summary","peer":"127.0.0.2",)"
              R"("transport":"tls","minute":"1970-01-01T00:01:00.000Z","count":2,"reasons":["expired","unknown CA"]})");
    // The refusal at 120 s was passed on, and nothing is held back for that minute.
    EXPECT_TRUE(summary.all().empty());
}

// Peers beyond the bound in one minute are counted together: a flood from
// many addresses holds no more memory than one from a few.
TEST(FetchSummary, PeersBeyondTheBoundAreCountedAsOther) {
    FetchSummary summary;
    for (std::size_t i = 0; i < FetchSummary::kMaxPeers + 100; ++i) {
        AuditEvent e =
            recordFetched("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 1, "plain", {}, "M1");
        e.time = at(0);
        summary.add(e);
    }
    const auto lines = summary.all();
    ASSERT_EQ(lines.size(), FetchSummary::kMaxPeers + 1);
    std::uint64_t others = 0;
    for (const auto& line : lines)
        if (line.find(R"("peer":"other")") != std::string::npos)
            others = std::stoull(line.substr(line.find("\"count\":") + 8));
    EXPECT_EQ(others, 100u);
}

// A thousand distinct patients are still counted exactly, but the list is cut short and flagged
// with more_patients, keeping the line under 1000 bytes.
TEST(FetchSummary, ALongPatientListStaysOneLine) {
    FetchSummary summary;
    for (int i = 0; i < 1000; ++i) {
        AuditEvent e = recordFetched("127.0.0.2", 1, "plain", {}, "P" + std::to_string(i));
        e.time = at(0);
        summary.add(e);
    }
    const auto lines = summary.all();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].size(), 1000u);
    EXPECT_NE(lines[0].find(R"("count":1000,)"), std::string::npos);
    EXPECT_NE(lines[0].find(R"("more_patients":true)"), std::string::npos);
}

}  // namespace
