// SPDX-License-Identifier: GPL-3.0-or-later
// Calls in the audit trail: placed (the operator dialled), answered (the
// call first went in progress) and ended (its first final status), each with
// the name dialled and nothing of the patient. Fed from the window's Skype
// events; no widgets, so tests drive it alone.
#pragma once

#include "audit/audit_record.h"
#include "skype/skype_control_const.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace tolvane {

class CallAudit {
public:
    // `sink` may be null: nothing is recorded.
    explicit CallAudit(audit::AuditSink* sink) : sink_(sink) {}
    // A new trail (the audit file changed); the calls already known stay.
    void setSink(audit::AuditSink* sink) { sink_ = sink; }

    // "Step 2" with `name`: a call placed. The next new call the client
    // reports is taken to be this one.
    void dialled(const QString& name);
    // One call property from the client.
    void callInfo(std::int32_t callId, skype::TSkypeCallProperty property, const QString& value);

private:
    void record(audit::EventKind kind, std::int32_t callId, const QString& status = {});

    audit::AuditSink* sink_;
    std::optional<QString> dialled_;
    QHash<std::int32_t, QString> names_;
    QSet<std::int32_t> answered_;
    QSet<std::int32_t> ended_;
};

}  // namespace tolvane
