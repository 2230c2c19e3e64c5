// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/referral_audit.h"

namespace tolvane {

// Maps each sender event kind onto the audit kind of the same name, then builds the record from
// the event's receiver, control id, patient ID and reason as std::string.
std::optional<audit::AuditEvent> referralAuditEvent(const hl7::ReferralEvent& event) {
    using K = hl7::ReferralEvent::Kind;
    using audit::EventKind;
    EventKind kind;
    switch (event.kind) {
        case K::Queued:
            kind = EventKind::referralQueued;
            break;
        case K::Sent:
            kind = EventKind::referralSent;
            break;
        case K::Accepted:
            kind = EventKind::referralAccepted;
            break;
        case K::Acknowledged:
            kind = EventKind::referralAcknowledged;
            break;
        case K::Held:
            kind = EventKind::referralHeld;
            break;
        case K::Rejected:
            kind = EventKind::referralRejected;
            break;
        case K::Discarded:
            kind = EventKind::referralDiscarded;
            break;
        // Retrying yields no record; the default arm makes any kind not listed yield none as well,
        // so `kind` is never used unset.
        case K::Retrying:
        default:
            return std::nullopt;
    }
    return audit::referral(kind, event.receiver.toStdString(), event.controlId.toStdString(),
                           event.patientId.toStdString(), event.reason.toStdString());
}

}  // namespace tolvane
