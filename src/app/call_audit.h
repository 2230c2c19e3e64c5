// SPDX-License-Identifier: GPL-3.0-or-later
// Calls in the audit trail: placed (the client reported the call the
// operator dialled on its way), answered (the call first went in progress), ended (its
// first final status) and not placed (with the reason), each with the name
// dialled and nothing of the patient. The client numbers its calls anew each
// time it starts: each call has a number of the window's own, and a client
// that goes ends its calls and takes its numbers along. Fed from the
// window's Skype events; no widgets, so tests drive it alone.
#pragma once

#include "audit/audit_record.h"
#include "skype/skype_control_const.h"

#include <QHash>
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

    // "Step 2" with `name` sent to the client: the next new call the client
    // reports is taken to be this one, and recorded as placed.
    void dialled(const QString& name);
    // "Step 2" with `name` sent nowhere, and why.
    void notPlaced(const QString& name, const QString& reason);
    // The client answered with an error: a dial still waiting for its call
    // placed none.
    void clientError(const QString& description);
    // The client's line, as CONNSTATUS says: a call that fails before it is
    // placed while the line is down failed for that.
    void lineDown(bool down) { lineDown_ = down; }
    // One call property from the client.
    void callInfo(std::int32_t callId, skype::TSkypeCallProperty property, const QString& value);
    // The client went away: every call still on ends with `status` (one
    // rung in and never answered as MISSED) and `reason`, a dial still
    // waiting was not placed, and the client's call numbers mean nothing
    // more.
    void clientGone(const QString& reason, const QString& status = QStringLiteral("FAILED"));

private:
    struct Call {
        std::uint64_t number = 0;
        QString name;
        bool placedHere = false;
        bool placed = false;  // placed here and on its way (ROUTING or later)
        QString failure;      // FAILUREREASON, in words
        bool answered = false;
        bool ended = false;
    };
    void record(audit::EventKind kind, const Call& call, const QString& status = {}, const QString& reason = {});

    audit::AuditSink* sink_;
    std::optional<QString> dialled_;
    // The client's call id -> the call, for this run of the client.
    QHash<std::int32_t, Call> calls_;
    std::uint64_t lastNumber_ = 0;
    bool lineDown_ = false;
};

}  // namespace tolvane
