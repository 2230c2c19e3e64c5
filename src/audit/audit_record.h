// SPDX-License-Identifier: GPL-3.0-or-later
// One audit record: who received which patient's data, or which operator
// action reached outside, and when. Formatted as one JSON object per line
// for the audit file and the system log. No Qt, so the record service (plain
// asio) can make them on its io thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::audit {

enum class EventKind {
    recordFetched,
    recordRefused,
    referralQueued,
    referralSent,
    referralAccepted,  // commit accept: the receiver has it, not yet processed
    referralAcknowledged,
    referralRejected,
    referralHeld,
    referralDiscarded,  // the operator gave a held referral up
    callPlaced,
    callAnswered,
    callEnded,
    callNotPlaced,  // "Step 2" placed no call, with the reason
    // The trail's own: records that could not be written were dropped.
    recordsLost,
};

// "record_fetched", "record_refused", "referral_queued", ...
std::string_view eventName(EventKind kind);

struct AuditEvent {
    using Clock = std::chrono::system_clock;

    EventKind kind = EventKind::recordFetched;
    Clock::time_point time = Clock::now();
    // Record fetches and refusals: the peer and how it came.
    std::string peerAddress;
    std::uint16_t peerPort = 0;
    std::string transport;      // "plain" or "tls"
    std::string clientSubject;  // the client certificate's subject, if any
    // Refusals: the service's port that refused (0: not said).
    std::uint16_t localPort = 0;
    // Fetches and referrals.
    std::string patientId;
    // Referrals: the receiver (HOST:PORT) and the message control id; a
    // rejection's, hold's or refused fetch's reason; an ended call's last
    // status.
    std::string receiver;
    std::string controlId;
    std::string reason;
    // Calls: the name dialled (never patient data); the call's last status
    // (ended); the window's own number for the call, the same on each of its
    // records (the phone's numbers start again when the phone does).
    std::string name;
    std::string status;
    std::uint64_t callNumber = 0;
    // recordsLost: how many.
    std::uint64_t count = 0;
};

// The event kinds of the record service.
AuditEvent recordFetched(std::string peerAddress, std::uint16_t peerPort, std::string transport,
                         std::string clientSubject, std::string patientId);
// A refusal's reason: "not allowed" (outside the allow list), or why a TLS
// handshake failed: "no certificate", "unknown CA", "expired", "not yet
// valid", "protocol", "timed out".
AuditEvent recordRefused(std::string peerAddress, std::uint16_t peerPort, std::string transport,
                         std::string reason = "not allowed", std::uint16_t localPort = 0,
                         std::string clientSubject = {});
// A referral's step: kind is one of the referral kinds.
AuditEvent referral(EventKind kind, std::string receiver, std::string controlId, std::string patientId,
                    std::string reason = {});
// A call's step: kind is callPlaced, callAnswered or callEnded (with the
// call's last status: FINISHED, FAILED, BUSY, ...), or callNotPlaced (with
// the reason).
AuditEvent call(EventKind kind, std::string name, std::string status = {}, std::uint64_t callNumber = 0,
                std::string reason = {});

// "2026-12-13T21:04:05.123Z": ISO 8601, UTC, milliseconds.
std::string isoTime(AuditEvent::Clock::time_point time);

// The record as one line of JSON, without the line break: "time" and
// "event" first, then the fields the kind has. Strings are escaped per RFC
// 8259; bytes that are not valid UTF-8 become U+FFFD, so a line is always
// valid JSON whatever a peer or an operator typed.
std::string jsonLine(const AuditEvent& event);

// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);

// Where audit records go. record() must return at once: the caller may be
// serving a connection.
class AuditSink {
public:
    virtual ~AuditSink() = default;
    virtual void record(AuditEvent event) = 0;
};

}  // namespace tolvane::audit
