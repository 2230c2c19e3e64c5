// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/call_audit.h"

#include "app/skype_status.h"

#include <QList>
#include <QStringList>

#include <algorithm>

namespace tolvane {

namespace {
// Once a call reaches any of these statuses it is answered, so a call taken straight onto hold
// still counts.
const QStringList kTalking{"INPROGRESS", "ONHOLD", "LOCALHOLD", "REMOTEHOLD"};
// After any of these statuses the call is ended, and its later statuses are ignored.
const QStringList kFinal{"FINISHED", "FAILED", "REFUSED", "BUSY", "MISSED", "CANCELLED", "VM_FAILED", "VM_SENT"};
}  // namespace

void CallAudit::dialled(const QString& name) {
    // One dial waits at a time: an earlier one the client never answered
    // placed nothing.
    if (dialled_) notPlaced(*dialled_, QStringLiteral("no answer from the phone"));
    // The name waits until the next unknown call id claims it in callInfo, or until clientError or
    // clientGone records it as not placed.
    dialled_ = name;
}

void CallAudit::notPlaced(const QString& name, const QString& reason) {
    Call call;
    call.name = name;
    record(audit::EventKind::callNotPlaced, call, {}, reason);
}

void CallAudit::clientError(const QString& description) {
    // std::exchange clears the pending dial while taking its name, so a second error does not
    // record it again.
    if (dialled_) notPlaced(*std::exchange(dialled_, std::nullopt), description);
}

void CallAudit::callInfo(std::int32_t callId, skype::TSkypeCallProperty property, const QString& value) {
    auto known = calls_.find(callId);
    if (known == calls_.end()) {
        Call call;
        // Numbers run from 1 in the order call ids are first seen. A new id takes the pending
        // dial, and any id without one is an incoming call.
        call.number = ++lastNumber_;
        if (dialled_) {
            call.name = *std::exchange(dialled_, std::nullopt);
            call.placedHere = true;
        }
        known = calls_.insert(callId, call);
    }
    Call& call = *known;
    // The partner handle only fills an empty name, so a dialled name is kept.
    if (property == skype::cpPartnerHandle && !value.isEmpty() && call.name.isEmpty()) call.name = value;
    if (property == skype::cpFailureReason) call.failure = SkypeStatus::failureReason(value);
    if (property != skype::cpStatus || call.ended) return;
    // For a call dialled here, UNPLACED is skipped. A final status before any other means it was
    // never placed. The reason is the line being down first, then the failure reason, else the
    // status: REFUSED with no failure and the line up gives "REFUSED".
    if (call.placedHere && !call.placed) {
        if (value == QLatin1String("UNPLACED")) return;
        if (kFinal.contains(value)) {
            // It never left the client.
            call.ended = true;
            const QString reason = lineDown_ ? QStringLiteral("not registered with the telephone provider")
                                   : call.failure.isEmpty() ? value
                                                            : call.failure;
            record(audit::EventKind::callNotPlaced, call, {}, reason);
            return;
        }
        // There is no return after this, so the same status, for example INPROGRESS, can also
        // record the answer below.
        call.placed = true;
        record(audit::EventKind::callPlaced, call);
    }
    if (kTalking.contains(value) && !call.answered) {
        call.answered = true;
        record(audit::EventKind::callAnswered, call);
    } else if (kFinal.contains(value)) {
        call.ended = true;
        record(audit::EventKind::callEnded, call, value);
    }
}

void CallAudit::clientGone(const QString& reason, const QString& status) {
    if (dialled_) notPlaced(*std::exchange(dialled_, std::nullopt), reason);
    // In the order the calls came.
    QList<Call> open;
    for (const Call& call : std::as_const(calls_))
        if (!call.ended) open << call;
    std::sort(open.begin(), open.end(), [](const Call& a, const Call& b) { return a.number < b.number; });
    for (const Call& call : open) {
        // An incoming call never answered is recorded as MISSED; every other open call ends with
        // the client's `status`.
        if (call.placedHere && !call.placed)
            record(audit::EventKind::callNotPlaced, call, {}, reason);
        else  // one rung here and never answered was missed
            record(audit::EventKind::callEnded, call,
                   call.placedHere || call.answered ? status : QStringLiteral("MISSED"), reason);
    }
    // Cleared, so a later status for an old id starts a new call with a new number.
    calls_.clear();
}

void CallAudit::record(audit::EventKind kind, const Call& call, const QString& status, const QString& reason) {
    // Without a sink, events are dropped.
    if (sink_)
        sink_->record(
            audit::call(kind, call.name.toStdString(), status.toStdString(), call.number, reason.toStdString()));
}

}  // namespace tolvane
