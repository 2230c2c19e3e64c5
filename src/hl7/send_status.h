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
        Acknowledged,  // the last message answered was taken: controlId
        Rejected,      // the last message answered was refused: controlId, reason
        Retrying,      // the first waiting message failed; `waiting` in the outbox
    };
    State state = State::NotConfigured;
    QString controlId;
    QString reason;
    qsizetype waiting = 0;
    friend bool operator==(const SendStatus&, const SendStatus&) = default;
};

// "not configured", "", "sending...", "acknowledged, control id ID",
// "rejected: REASON", "queued, retrying (N waiting)".
QString statusText(const SendStatus& status);

// The pause before retry number `failures` (from 1): `first`, doubling with
// each failure, never more than `longest`.
std::chrono::milliseconds retryDelay(int failures, std::chrono::milliseconds first, std::chrono::milliseconds longest);

}  // namespace tolvane::hl7
