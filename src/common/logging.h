// SPDX-License-Identifier: GPL-3.0-or-later
// The program's logging categories, one per area. Messages go through
// qCInfo/qCWarning/qCDebug with one of these, so QT_LOGGING_RULES turns an
// area's detail on or off (for example "tolvane.hl7.debug=true").
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)     // tolvane.app: start-up, options, the window
Q_DECLARE_LOGGING_CATEGORY(lcRecord)  // tolvane.record: the record service
Q_DECLARE_LOGGING_CATEGORY(lcHl7)     // tolvane.hl7: referrals, the outbox, MLLP
Q_DECLARE_LOGGING_CATEGORY(lcFhir)    // tolvane.fhir: referrals as FHIR, their outbox, tokens
Q_DECLARE_LOGGING_CATEGORY(lcSkype)   // tolvane.skype: attach and calls as the window sees them
Q_DECLARE_LOGGING_CATEGORY(lcBus)     // tolvane.bus: the window-message layer on the session bus
Q_DECLARE_LOGGING_CATEGORY(lcSip)     // tolvane.sip: the stand-in's SIP user agent
Q_DECLARE_LOGGING_CATEGORY(lcAudit)   // tolvane.audit: the audit trail's own troubles

namespace tolvane {

// Messages go to standard error as "<program>: <message>", the form the
// program's lines had before they were logged (debug lines name their
// category too), whatever stderr is attached to. Call once, after the
// application object exists (it names the program).
void installLogFormat();

}  // namespace tolvane
