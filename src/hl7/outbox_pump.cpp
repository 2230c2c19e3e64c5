// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/outbox_pump.h"

#include "common/error.h"

#include <QDateTime>

namespace tolvane::hl7 {

using State = SendStatus::State;

OutboxPump::OutboxPump(Outbox outbox, OutboxWire& wire, bool configured, QString peer, Timing timing, LogCategory log,
                       QObject* parent)
    : QObject(parent),
      log_(log),
      outbox_(std::move(outbox)),
      lock_(outbox_.directory()),
      wire_(wire),
      configured_(configured),
      peer_(std::move(peer)),
      timing_(timing) {
    status_.state = configured_ ? State::Idle : State::NotConfigured;
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &OutboxPump::sendNext);
    connect(&probeTimer_, &QTimer::timeout, this, &OutboxPump::probe);
    connect(&lockTimer_, &QTimer::timeout, this, &OutboxPump::takeLock);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!current_ && !retryTimer_.isActive() && !holding()) sendNext();
    });
}

void OutboxPump::start() {
    outbox_.removeLeftovers();
    if (configured_) takeLock();
}

void OutboxPump::takeLock() {
    if (!lock_.held() && !lock_.tryAcquire()) {
        if (!lockTimer_.isActive()) {
            qCWarning(log_, "another program is sending the referrals in %s; this one only queues",
                      qPrintable(outbox_.directory()));
            setStatus({State::Refused,
                       {},
                       QStringLiteral("not sending: another program sends from ") + outbox_.directory(),
                       outbox_.count()});
            lockTimer_.start(timing_.lockRetry);
        }
        return;
    }
    if (lockTimer_.isActive()) {
        lockTimer_.stop();
        qCInfo(log_, "the other program stopped; sending the referrals in %s", qPrintable(outbox_.directory()));
    }
    if (watcher_.directories().isEmpty()) watcher_.addPath(outbox_.directory());
    if (!current_ && !retryTimer_.isActive()) sendNext();
}

QString OutboxPump::send(const Outbox::Build& build, const QString& controlId) {
    const Outbox::Entry entry = store(build, controlId);
    enqueue(entry);
    return entry.controlId;
}

Outbox::Entry OutboxPump::store(const Outbox::Build& build, const QString& controlId) {
    return outbox_.store(build, QDateTime::currentDateTimeUtc(), controlId);
}

void OutboxPump::withdraw(const Outbox::Entry& entry) { outbox_.remove(entry); }

void OutboxPump::enqueue(const Outbox::Entry& entry) {
    report(ReferralEvent::Kind::Queued, entry);
    if (!configured_) return;
    if (!lock_.held()) {
        takeLock();  // sends when it gets the lock
        if (!lock_.held()) setStatus({State::Refused, {}, status_.reason, outbox_.count()});
    } else if (current_ || holding()) {
        // Behind the ones waiting; the count shown grows.
        SendStatus s = status_;
        s.waiting = outbox_.count();
        setStatus(s);
    } else {
        // No waiting out the pause: the peer may be back, and the oldest
        // goes first, now.
        sendNext();
    }
}

void OutboxPump::sendNext() {
    if (!configured_ || current_ || !lock_.held()) return;
    retryTimer_.stop();
    probeTimer_.stop();
    std::optional<Outbox::Entry> head = outbox_.head();
    if (!head) {
        // Emptied behind our back (another program on the same outbox):
        // nothing is waiting any more.
        if (status_.state == State::Retrying || status_.state == State::NotSent) setStatus({State::Idle, {}, {}, 0});
        return;
    }
    if (head->held) {
        setStatus({State::Held, head->controlId, head->heldReason, outbox_.count(), head->patientId});
        return;
    }
    current_ = std::move(head);
    // While the peer keeps failing, the status stays as it is across the
    // attempts instead of flickering back to "sending".
    if (failures_ == 0) setStatus({State::Sending, current_->controlId, {}, outbox_.count()});
    wire_.transmit(*current_);
}

void OutboxPump::sent() {
    if (current_) report(ReferralEvent::Kind::Sent, *current_);
}

void OutboxPump::delivered(bool acknowledged, const QString& detail) {
    if (!current_) return;
    const Outbox::Entry entry = *current_;
    try {
        outbox_.remove(entry);
    } catch (const Error& e) {
        // Sent again later, which the peer can drop by its control id.
        return fail(QString::fromStdString(e.what()));
    }
    finishAttempt();
    failures_ = 0;
    if (acknowledged) {
        setStatus({State::Acknowledged, entry.controlId, {}, outbox_.count()});
        report(ReferralEvent::Kind::Acknowledged, entry, detail);
    }
    Q_EMIT this->acknowledged(entry.controlId);
    sendNext();
}

void OutboxPump::committed() {
    if (!current_) return;
    failures_ = 0;
    setStatus({State::Accepted, current_->controlId, {}, outbox_.count()});
    report(ReferralEvent::Kind::Accepted, *current_);
}

void OutboxPump::hold(const QString& reason) {
    if (!current_) return;
    const Outbox::Entry entry = *current_;
    try {
        outbox_.hold(entry, reason);
    } catch (const Error& e) {
        // Unmarked on disk, so a restart sends it again; held for this run
        // all the same, so the operator sees the reason now.
        qCWarning(log_, "%s", e.what());
    }
    finishAttempt();
    failures_ = 0;
    setStatus({State::Held, entry.controlId, reason, outbox_.count(), entry.patientId});
    report(ReferralEvent::Kind::Held, entry, reason);
}

void OutboxPump::reject(const QString& reason, const QString& stored) {
    if (!current_) return;
    const Outbox::Entry entry = *current_;
    try {
        outbox_.reject(entry, stored);
    } catch (const Error& e) {
        return fail(QString::fromStdString(e.what()));
    }
    finishAttempt();
    failures_ = 0;
    setStatus({State::Rejected, entry.controlId, reason, outbox_.count()});
    report(ReferralEvent::Kind::Rejected, entry, reason);
    Q_EMIT rejected(entry.controlId, reason);
    sendNext();
}

void OutboxPump::fail(const QString& reason, bool untrusted, std::optional<std::chrono::seconds> retryAfter) {
    if (!current_) return;  // the attempt already ended
    const Outbox::Entry entry = *current_;
    finishAttempt();
    ++failures_;
    std::chrono::milliseconds pause = retryDelay(failures_, timing_.firstRetry, timing_.longestRetry);
    if (retryAfter) pause = std::max<std::chrono::milliseconds>(pause, *retryAfter);
    report(ReferralEvent::Kind::Retrying, entry,
           reason + QStringLiteral("; trying again in %1 s").arg(double(pause.count()) / 1000.0));
    if (untrusted)
        setStatus({State::NotSent, {}, reason, outbox_.count()});
    else
        setStatus({State::Retrying, {}, {}, outbox_.count()});
    retryTimer_.start(pause);
    // A peer that was down, or faulty and then replaced, may answer long
    // before the pause ends: whatever failed, it is looked at again every
    // probeInterval. The peer's own Retry-After is kept to.
    if (timing_.probeInterval.count() > 0 && timing_.probeInterval < pause && !retryAfter)
        probeTimer_.start(timing_.probeInterval);
}

void OutboxPump::probe() {
    if (current_ || !retryTimer_.isActive()) {
        probeTimer_.stop();
        return;
    }
    wire_.probe();
}

void OutboxPump::retryNow() {
    if (!current_ && retryTimer_.isActive()) sendNext();
}

void OutboxPump::retryHeld() {
    std::optional<Outbox::Entry> head = outbox_.head();
    if (!holding() || !head) return;
    qCInfo(log_, "referral %s: the operator sends it again", qPrintable(head->controlId));
    outbox_.release(*head);
    failures_ = 0;
    setStatus({State::Idle, {}, {}, outbox_.count()});
    sendNext();
}

void OutboxPump::discardHeld() {
    std::optional<Outbox::Entry> head = outbox_.head();
    if (!holding() || !head) return;
    // A hold the outbox could not mark is known from the status alone.
    const QString reason = head->held ? head->heldReason : status_.reason;
    outbox_.reject(*head, QStringLiteral("discarded by the operator; held by the hospital: ") + reason);
    setStatus({State::Discarded, head->controlId, {}, outbox_.count()});
    report(ReferralEvent::Kind::Discarded, *head, reason);
    sendNext();
}

void OutboxPump::finishAttempt() {
    current_.reset();
    wire_.drop();
}

void OutboxPump::report(ReferralEvent::Kind kind, const Outbox::Entry& entry, const QString& reason) {
    Q_EMIT event({kind, peer_, entry.controlId, entry.patientId, reason});
}

void OutboxPump::setStatus(SendStatus status) {
    if (status == status_) return;
    status_ = std::move(status);
    Q_EMIT statusChanged(status_);
}

}  // namespace tolvane::hl7
