// SPDX-License-Identifier: GPL-3.0-or-later
// Where the sending of referrals stands, and the short text the window shows
// for it.
#pragma once

#include <QString>

#include <chrono>

namespace tolvane::hl7 {

struct SendStatus {
    enum class State {
        NotConfigured,  // no receiver
        Idle,           // nothing sent since start, nothing waiting
        Sending,
        Accepted,      // the receiver committed to the last message (CA): controlId
        Acknowledged,  // the last message answered was taken: controlId
        Held,          // the receiver holds the first waiting message back (AE, CE):
                       // controlId, patientId, reason
        Rejected,      // the last message answered was refused: controlId, reason
        Retrying,      // the first waiting message failed; `waiting` in the outbox
        NotSent,       // the receiver cannot be trusted (TLS): reason; retried
        Discarded,     // the operator discarded the held message: controlId
        Refused,       // nothing sent or stored: reason is the whole text
    };
    State state = State::NotConfigured;
    QString controlId;
    QString reason;
    qsizetype waiting = 0;
    QString patientId{};  // Held
    friend bool operator==(const SendStatus&, const SendStatus&) = default;
};

// "not configured", "", "sending...", "accepted, control id ID",
// "acknowledged, control id ID", "held by the hospital, control id ID,
// patient ID PATIENT: REASON", "rejected, control id ID: REASON", "queued,
// retrying (N waiting)", "not sent: REASON", "discarded, control id ID",
// or REASON.
QString statusText(const SendStatus& status);

// One thing done with a referral, as the sender reports it for the log and
// the audit trail. `receiver` is HOST:PORT.
struct ReferralEvent {
    enum class Kind { Queued, Sent, Accepted, Acknowledged, Retrying, Held, Rejected, Discarded };
    Kind kind;
    QString receiver;
    QString controlId;
    QString patientId;  // PID-3.1 of the message
    QString reason;     // Retrying, Held, Rejected, Discarded
};

// "queued", "sent", "accepted", "acknowledged", "retrying", "held",
// "rejected", "discarded".
QString eventName(ReferralEvent::Kind kind);

// The pause before retry number `failures` (from 1): `first`, doubling with
// each failure, never more than `longest`.
std::chrono::milliseconds retryDelay(int failures, std::chrono::milliseconds first, std::chrono::milliseconds longest);

}  // namespace tolvane::hl7
