// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/send_status.h"

#include <QCoreApplication>

namespace tolvane::hl7 {

namespace {
// What the operator reads on the referral status line; the audit trail keeps
// its own English words (eventName).
struct StatusWords {
    // This gives StatusWords tr() with the translation context "tolvane::hl7::SendStatus", so the
    // status texts are looked up under that name.
    Q_DECLARE_TR_FUNCTIONS(tolvane::hl7::SendStatus)
};
}  // namespace

QString statusText(const SendStatus& s) {
    switch (s.state) {
        case SendStatus::State::NotConfigured:
            return StatusWords::tr("not configured");
        case SendStatus::State::Idle:
            // Idle has no text, which leaves the status line empty.
            return {};
        case SendStatus::State::Sending:
            return StatusWords::tr("sending...");
        case SendStatus::State::Accepted:
            return StatusWords::tr("accepted, control id %1").arg(s.controlId);
        case SendStatus::State::Held:
            return StatusWords::tr("held by the hospital, control id %1, patient ID %2: %3")
                .arg(s.controlId, s.patientId, s.reason);
        case SendStatus::State::NotSent:
            return StatusWords::tr("not sent: %1").arg(s.reason);
        case SendStatus::State::Discarded:
            return StatusWords::tr("discarded, control id %1").arg(s.controlId);
        case SendStatus::State::Refused:
            // A refusal is shown as the reason itself, with no translated words around it.
            return s.reason;
        case SendStatus::State::Acknowledged:
            return StatusWords::tr("acknowledged, control id %1").arg(s.controlId);
        case SendStatus::State::Rejected:
            return StatusWords::tr("rejected, control id %1: %2").arg(s.controlId, s.reason);
        case SendStatus::State::Retrying:
            // %n chooses the plural form from s.waiting.
            return StatusWords::tr("queued, retrying (%n waiting)", nullptr, s.waiting);
    }
    // Reached only when the state holds a value outside the listed enumerators.
    return {};
}

// These words are fixed and never translated, so audit trails read the same whatever the display
// language.
QString eventName(ReferralEvent::Kind kind) {
    using K = ReferralEvent::Kind;
    switch (kind) {
        case K::Queued:
            return QStringLiteral("queued");
        case K::Sent:
            return QStringLiteral("sent");
        case K::Accepted:
            return QStringLiteral("accepted");
        case K::Acknowledged:
            return QStringLiteral("acknowledged");
        case K::Retrying:
            return QStringLiteral("retrying");
        case K::Held:
            return QStringLiteral("held");
        case K::Rejected:
            return QStringLiteral("rejected");
        case K::Discarded:
            return QStringLiteral("discarded");
    }
    return {};
}

// A failure count of 1 or less gives first, and each further failure doubles the delay up to
// longest. Example: with 1 s and 60 s, failures 1, 2 and 3 give 1, 2 and 4 s, and failure 7
// reaches 64 s, which is capped to 60 s.
std::chrono::milliseconds retryDelay(int failures, std::chrono::milliseconds first, std::chrono::milliseconds longest) {
    std::chrono::milliseconds delay = first;
    // The loop stops as soon as the delay reaches longest, so a large failure count does not keep
    // doubling toward overflow.
    for (int i = 1; i < failures && delay < longest; ++i) delay *= 2;
    return std::min(delay, longest);
}

}  // namespace tolvane::hl7
