// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/call_audit.h"

#include <QStringList>

namespace tolvane {

namespace {
const QStringList kTalking{"INPROGRESS", "ONHOLD", "LOCALHOLD", "REMOTEHOLD"};
const QStringList kFinal{"FINISHED", "FAILED", "REFUSED", "BUSY", "MISSED", "CANCELLED", "VM_FAILED", "VM_SENT"};
}  // namespace

void CallAudit::dialled(const QString& name) {
    dialled_ = name;
    if (sink_) sink_->record(audit::call(audit::EventKind::callPlaced, name.toStdString()));
}

void CallAudit::callInfo(std::int32_t callId, skype::TSkypeCallProperty property, const QString& value) {
    if (!names_.contains(callId) && dialled_) names_.insert(callId, *std::exchange(dialled_, std::nullopt));
    if (property == skype::cpPartnerHandle && !value.isEmpty() && names_.value(callId).isEmpty())
        names_.insert(callId, value);
    if (property != skype::cpStatus || ended_.contains(callId)) return;
    if (kTalking.contains(value) && !answered_.contains(callId)) {
        answered_.insert(callId);
        record(audit::EventKind::callAnswered, callId);
    } else if (kFinal.contains(value)) {
        ended_.insert(callId);
        record(audit::EventKind::callEnded, callId, value);
    }
}

void CallAudit::record(audit::EventKind kind, std::int32_t callId, const QString& status) {
    if (sink_) sink_->record(audit::call(kind, names_.value(callId).toStdString(), status.toStdString()));
}

}  // namespace tolvane
