// SPDX-License-Identifier: GPL-3.0-or-later
// The engine that empties an outbox, whatever the wire: the HL7 sender
// (MLLP) and the FHIR sender (HTTPS) each bring only the sending of one
// message and the reading of its answer (OutboxWire) and tell the pump what
// the answer meant. The pump keeps the rest the same for both:
//   - only one program sends an outbox (OutboxSendLock); another one queues,
//     says so, and looks again every lockRetry;
//   - the oldest message goes first, one at a time; a held one stops the
//     queue until the operator retries or discards it;
//   - after a failure the whole outbox waits, firstRetry doubling to
//     longestRetry (or the peer's Retry-After when longer), and the status
//     stays "retrying" across the attempts instead of flickering;
//   - a new referral, a file another program adds, or the wire finding its
//     peer reachable again (OutboxWire::probe) ends the wait;
//   - every step is a ReferralEvent and a status.
#pragma once

#include "hl7/outbox.h"
#include "hl7/send_status.h"

#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tolvane::hl7 {

// One way of sending an outbox's messages.
class OutboxWire {
public:
    virtual ~OutboxWire() = default;
    // Starts sending the pump's current() message; what comes of it goes
    // back to the pump (delivered, hold, reject, fail).
    virtual void transmit(const Outbox::Entry& entry) = 0;
    // Ends the attempt under way without a word (no answer is reported).
    virtual void drop() = 0;
    // While waiting after a failure: look whether the peer is reachable and
    // call OutboxPump::retryNow() when it is. Only with a probe interval.
    virtual void probe() {}
};

class OutboxPump : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds longestRetry{60000};
        // While another program holds the outbox: how often to look again.
        std::chrono::milliseconds lockRetry{2000};
        // While waiting after a failure: how often the wire probes the
        // peer; zero: never.
        std::chrono::milliseconds probeInterval{0};
    };

    // Where the pump's own lines go (lcHl7, lcFhir).
    using LogCategory = const QLoggingCategory& (*)();

    // `peer` names the receiver in the events (HOST:PORT, a URL); without
    // `configured` nothing is sent and the status stays NotConfigured.
    OutboxPump(Outbox outbox, OutboxWire& wire, bool configured, QString peer, Timing timing, LogCategory log,
               QObject* parent = nullptr);

    // Sends what the outbox holds from an earlier run, in order.
    void start();
    // Stores a new message (Outbox::add) and sends it after the ones
    // waiting, at once. Returns its control id; throws tolvane::Error when
    // it cannot be stored, and then nothing was queued.
    QString send(const Outbox::Build& build, const QString& controlId = {});
    // send() in two halves, for a referral that goes more than one way and
    // must be queued every way or none: store() keeps the message in the
    // outbox unsent and unreported (throws as send() does); enqueue() then
    // reports it queued and sends it, or withdraw() takes it out again
    // (throws tolvane::Error when it cannot). Between the two no events run.
    Outbox::Entry store(const Outbox::Build& build, const QString& controlId = {});
    void enqueue(const Outbox::Entry& entry);
    void withdraw(const Outbox::Entry& entry);

    bool holding() const { return status_.state == SendStatus::State::Held; }
    void retryHeld();
    void discardHeld();

    // The wire has put current() on its way.
    void sent();
    // The wire's answers about current(). Each ends the attempt (but
    // committed) and goes on with the next message where there is one.
    // Taken: out of the outbox; `acknowledged` says the status and the
    // event (a CA followed by silence is taken without either); `detail`
    // goes with the event.
    void delivered(bool acknowledged, const QString& detail = {});
    // The peer committed to it (CA); the wire waits for more.
    void committed();
    // Held by the peer with its reason, until the operator acts.
    void hold(const QString& reason);
    // Refused for good: moved to rejected/ with `stored` as its reason.
    void reject(const QString& reason, const QString& stored);
    // Not delivered: the outbox waits. `untrusted`: the peer's identity
    // failed (TLS), shown with the reason. `retryAfter`: the peer's own
    // pause, when longer than ours.
    void fail(const QString& reason, bool untrusted = false,
              std::optional<std::chrono::seconds> retryAfter = std::nullopt);
    // The wait after a failure ends now (the peer is reachable again).
    void retryNow();

    const std::optional<Outbox::Entry>& current() const { return current_; }
    const SendStatus& status() const { return status_; }
    const Outbox& outbox() const { return outbox_; }
    bool configured() const { return configured_; }
    const QString& peer() const { return peer_; }

Q_SIGNALS:
    void statusChanged(const tolvane::hl7::SendStatus& status);
    void acknowledged(const QString& controlId);
    void rejected(const QString& controlId, const QString& reason);
    void event(const tolvane::hl7::ReferralEvent& event);

private:
    void sendNext();
    void takeLock();
    void probe();
    void finishAttempt();
    void report(ReferralEvent::Kind kind, const Outbox::Entry& entry, const QString& reason = {});
    void setStatus(SendStatus status);

    LogCategory log_;
    Outbox outbox_;
    OutboxSendLock lock_;
    OutboxWire& wire_;
    bool configured_;
    QString peer_;
    Timing timing_;
    SendStatus status_;
    int failures_ = 0;
    QTimer retryTimer_;
    QTimer probeTimer_;
    QTimer lockTimer_;
    // Referrals another program queues in our outbox go out without waiting
    // for our next one.
    QFileSystemWatcher watcher_;
    std::optional<Outbox::Entry> current_;
};

}  // namespace tolvane::hl7
