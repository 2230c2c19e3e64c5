// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/send_status.h"

namespace tolvane::hl7 {

QString statusText(const SendStatus& s) {
    switch (s.state) {
        case SendStatus::State::NotConfigured:
            return QStringLiteral("not configured");
        case SendStatus::State::Idle:
            return {};
        case SendStatus::State::Sending:
            return QStringLiteral("sending...");
        case SendStatus::State::Accepted:
            return QStringLiteral("accepted, control id %1").arg(s.controlId);
        case SendStatus::State::Held:
            return QStringLiteral("held by the hospital, control id %1, patient ID %2: %3")
                .arg(s.controlId, s.patientId, s.reason);
        case SendStatus::State::NotSent:
            return QStringLiteral("not sent: %1").arg(s.reason);
        case SendStatus::State::Discarded:
            return QStringLiteral("discarded, control id %1").arg(s.controlId);
        case SendStatus::State::Refused:
            return s.reason;
        case SendStatus::State::Acknowledged:
            return QStringLiteral("acknowledged, control id %1").arg(s.controlId);
        case SendStatus::State::Rejected:
            return QStringLiteral("rejected, control id %1: %2").arg(s.controlId, s.reason);
        case SendStatus::State::Retrying:
            return QStringLiteral("queued, retrying (%1 waiting)").arg(s.waiting);
    }
    return {};
}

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

std::chrono::milliseconds retryDelay(int failures, std::chrono::milliseconds first, std::chrono::milliseconds longest) {
    std::chrono::milliseconds delay = first;
    for (int i = 1; i < failures && delay < longest; ++i) delay *= 2;
    return std::min(delay, longest);
}

}  // namespace tolvane::hl7
