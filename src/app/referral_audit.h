// SPDX-License-Identifier: GPL-3.0-or-later
// Referrals in the audit trail: the sender's events as audit records
// (receiver, control id, patient ID, reason).
#pragma once

#include "audit/audit_record.h"
#include "hl7/send_status.h"

#include <optional>

namespace tolvane {

// The audit record of a referral event; nothing for a retry being
// scheduled, which discloses nothing (the send that follows is recorded).
std::optional<audit::AuditEvent> referralAuditEvent(const hl7::ReferralEvent& event);

}  // namespace tolvane
