// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/referral_sender.h"

#include "common/error.h"
#include "common/logging.h"
#include "hl7/ack.h"
#include "hl7/er7_reader.h"
#include "hl7/tls_client.h"
#include "hl7/tls_refusal.h"

#include <QFile>
#include <QSslSocket>

namespace tolvane::hl7 {

namespace {
QString patientIdOf(const QByteArray& message) {
    const auto r = Er7Reader::parse(message);
    return r ? r->component(QStringLiteral("PID"), 3, 1) : QString();
}

// The acknowledgement modes the message declares; what its receiver was asked.
AckModes ackModesOfMessage(const QByteArray& message) {
    const auto r = Er7Reader::parse(message);
    if (!r) return {};
    return ackModesOf(r->field(QStringLiteral("MSH"), 15), r->field(QStringLiteral("MSH"), 16));
}
}  // namespace

ReferralSender::ReferralSender(Outbox outbox, std::optional<ReceiverAddress> receiver, Timing timing, QObject* parent)
    : QObject(parent),
      outbox_(std::move(outbox)),
      lock_(outbox_.directory()),
      receiver_(std::move(receiver)),
      timing_(timing) {
    status_.state = receiver_ ? SendStatus::State::Idle : SendStatus::State::NotConfigured;
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &ReferralSender::sendNext);
    ackTimer_.setSingleShot(true);
    connect(&ackTimer_, &QTimer::timeout, this, &ReferralSender::onAckTimeout);
    connect(&probeTimer_, &QTimer::timeout, this, &ReferralSender::probe);
    connect(&lockTimer_, &QTimer::timeout, this, &ReferralSender::takeLock);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!current_ && !retryTimer_.isActive() && !holding()) sendNext();
    });
}

ReferralSender::~ReferralSender() {
    // The attempt ends without a word: no status from a half-destroyed
    // sender. The message stays in the outbox for the next start.
    for (QTcpSocket* s : {socket_.data(), probe_.data()}) {
        if (!s) continue;
        s->disconnect(this);
        s->abort();
    }
}

void ReferralSender::setTls(const TlsSettings& tls) {
    if (!tls.enabled) {
        tls_.reset();
        return;
    }
    tls_ = receiverTlsConfiguration(tls);
}

QString ReferralSender::receiverText() const {
    if (!receiver_) return {};
    const QString host = receiver_->host.contains(u':') ? u'[' + receiver_->host + u']' : receiver_->host;
    return host + u':' + QString::number(receiver_->port);
}

void ReferralSender::report(ReferralEvent::Kind kind, const Outbox::Entry& entry, const QString& reason) {
    using K = ReferralEvent::Kind;
    const ReferralEvent e{kind, receiverText(), entry.controlId, entry.patientId, reason};
    const QByteArray id = entry.controlId.toUtf8();
    const QByteArray to = e.receiver.toUtf8();
    switch (kind) {
        case K::Queued:
            qCInfo(lcHl7, "referral %s queued for %s", id.constData(), to.constData());
            break;
        case K::Sent:
            qCInfo(lcHl7, "referral %s sent to %s", id.constData(), to.constData());
            break;
        case K::Accepted:
            qCInfo(lcHl7, "referral %s accepted by %s", id.constData(), to.constData());
            break;
        case K::Acknowledged:
            qCInfo(lcHl7, "referral %s acknowledged by %s", id.constData(), to.constData());
            break;
        case K::Retrying:
            qCWarning(lcHl7, "referral %s not delivered to %s: %s", id.constData(), to.constData(), qPrintable(reason));
            break;
        case K::Held:
            qCWarning(lcHl7, "referral %s held by the hospital (%s): %s; waiting for the operator to retry or discard",
                      id.constData(), to.constData(), qPrintable(reason));
            break;
        case K::Rejected:
            qCWarning(lcHl7, "referral %s rejected by %s: %s; kept in %s", id.constData(), to.constData(),
                      qPrintable(reason), qPrintable(outbox_.rejectedDirectory()));
            break;
        case K::Discarded:
            qCInfo(lcHl7, "referral %s discarded by the operator; kept in %s", id.constData(),
                   qPrintable(outbox_.rejectedDirectory()));
            break;
    }
    Q_EMIT event(e);
}

void ReferralSender::start() {
    outbox_.removeLeftovers();
    if (!receiver_) return;
    takeLock();
}

void ReferralSender::takeLock() {
    if (!lock_.held() && !lock_.tryAcquire()) {
        if (!lockTimer_.isActive()) {
            qCWarning(lcHl7, "another program is sending the referrals in %s; this one only queues",
                      qPrintable(outbox_.directory()));
            setStatus({SendStatus::State::Refused,
                       {},
                       QStringLiteral("not sending: another program sends from ") + outbox_.directory(),
                       outbox_.count()});
            lockTimer_.start(timing_.probeInterval);
        }
        return;
    }
    if (lockTimer_.isActive()) {
        lockTimer_.stop();
        qCInfo(lcHl7, "the other program stopped; sending the referrals in %s", qPrintable(outbox_.directory()));
    }
    if (watcher_.directories().isEmpty()) watcher_.addPath(outbox_.directory());
    if (!current_ && !retryTimer_.isActive()) sendNext();
}

QString ReferralSender::send(const Outbox::Build& build) {
    QByteArray message;
    Outbox::Entry entry;
    entry.controlId = outbox_.add([&](const QString& id) { return message = build(id); });
    entry.patientId = patientIdOf(message);
    report(ReferralEvent::Kind::Queued, entry);
    if (!receiver_) return entry.controlId;
    if (!lock_.held()) {
        takeLock();  // sends when it gets the lock
        return entry.controlId;
    }
    if (current_ || holding()) {
        // Behind the ones waiting; the count shown grows.
        SendStatus s = status_;
        s.waiting = outbox_.count();
        setStatus(s);
    } else {
        // No waiting out the pause: the oldest goes first, now.
        sendNext();
    }
    return entry.controlId;
}

void ReferralSender::sendNext() {
    if (!receiver_ || current_ || !lock_.held()) return;
    retryTimer_.stop();
    probeTimer_.stop();
    std::optional<Outbox::Entry> head = outbox_.head();
    if (!head) {
        // Emptied behind our back (another program on the same outbox):
        // nothing is waiting any more.
        if (status_.state == SendStatus::State::Retrying || status_.state == SendStatus::State::NotSent)
            setStatus({SendStatus::State::Idle, {}, {}, 0});
        return;
    }
    if (head->held) {
        setStatus({SendStatus::State::Held, head->controlId, head->heldReason, outbox_.count(), head->patientId});
        return;
    }
    current_ = std::move(head);
    received_.clear();
    connected_ = false;
    nakResent_ = false;
    commitAccepted_ = false;
    modes_ = ackModesOfMessage(current_->message);
    tlsError_.clear();
    // While the receiver keeps failing, the status stays as it is across
    // the attempts instead of flickering back to "sending".
    if (failures_ == 0) setStatus({SendStatus::State::Sending, current_->controlId, {}, outbox_.count()});

    QTcpSocket* socket = nullptr;
    if (tls_) {
        auto* ssl = new QSslSocket(this);
        ssl->setSslConfiguration(*tls_);
        connect(ssl, &QSslSocket::encrypted, this, &ReferralSender::onEncrypted);
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            tlsError_ = untrustedReceiverReason(errors, receiver_->host);
        });
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
    }
    socket_ = socket;
    connect(socket, &QTcpSocket::connected, this, &ReferralSender::onConnected);
    connect(socket, &QTcpSocket::readyRead, this, &ReferralSender::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A receiver that ends the handshake over our certificate says so
        // only in an alert.
        if (tlsError_.isEmpty() && tls_ && socket_)
            tlsError_ = clientCertificateRefusal(socket_->errorString(), !tls_->localCertificate().isNull());
        if (commitAccepted_ || (error == QAbstractSocket::RemoteHostClosedError && tlsError_.isEmpty()))
            return onClosed();
        if (!tlsError_.isEmpty()) return fail(tlsError_);
        fail(socket_ ? socket_->errorString() : QString());
    });
    connect(socket, &QTcpSocket::disconnected, this, &ReferralSender::onClosed);
    ackTimer_.start(timing_.ackTimeout);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        ssl->connectToHostEncrypted(receiver_->host, receiver_->port);
    else
        socket->connectToHost(receiver_->host, receiver_->port);
}

void ReferralSender::onConnected() {
    connected_ = true;
    if (!tls_) onEncrypted();
}

void ReferralSender::onEncrypted() {
    if (!socket_ || !current_) return;
    socket_->write(mllpFrame(current_->message));
    report(ReferralEvent::Kind::Sent, *current_);
}

void ReferralSender::onReadyRead() {
    if (!socket_ || !current_) return;
    received_ += socket_->readAll();
    // One read may hold more than one answer (CA then AA).
    while (current_ && socket_) {
        MllpDecoder decoder;
        const MllpDecoder::State state = decoder.feed(received_);
        if (state == MllpDecoder::State::Incomplete) break;
        if (state == MllpDecoder::State::Broken) {
            if (commitAccepted_) return onClosed();
            return fail(QStringLiteral("the answer is not an MLLP frame"));
        }
        received_.remove(0, decoder.used());
        onAnswer(decoder.message());
    }
    // After a CA that completes the referral, what came with it has been
    // read; nothing more is waited for.
    if (current_ && commitAccepted_ && afterCommit(modes_) == AfterCommit::Complete) finishDelivered(*current_, false);
}

void ReferralSender::onAnswer(const QByteArray& message) {
    if (isNakBlock(message)) {
        if (commitAccepted_) return;
        if (nakResent_) return fail(QStringLiteral("the receiver answered NAK to the message sent again"));
        nakResent_ = true;
        qCWarning(lcHl7, "referral %s: the receiver answered NAK; sending it once more",
                  qPrintable(current_->controlId));
        ackTimer_.start(timing_.ackTimeout);
        socket_->write(mllpFrame(current_->message));
        return;
    }
    std::optional<Ack> ack;
    if (isAckBlock(message))
        ack = Ack{Ack::Outcome::Accepted, QStringLiteral("CA"), true, current_->controlId, {}};
    else
        ack = parseAck(message);
    if (!ack) return commitAccepted_ ? onClosed() : fail(QStringLiteral("the answer is not an ACK"));
    if (ack->controlId != current_->controlId) {
        if (commitAccepted_) return onClosed();
        return fail(QStringLiteral("the ACK is for control id %1, not %2").arg(ack->controlId, current_->controlId));
    }
    const Outbox::Entry entry = *current_;
    const QString reason = ack->reason.isEmpty() ? ack->code : ack->reason;
    try {
        switch (ack->outcome) {
            case Ack::Outcome::Accepted:
                if (ack->commit) {
                    if (commitAccepted_) return;  // said twice
                    // Committed; wait a while on this connection for the
                    // application's own answer.
                    commitAccepted_ = true;
                    failures_ = 0;
                    ackTimer_.start(timing_.ackTimeout);
                    setStatus({SendStatus::State::Accepted, entry.controlId, {}, outbox_.count()});
                    report(ReferralEvent::Kind::Accepted, entry);
                    return;
                }
                return finishDelivered(entry, true);
            case Ack::Outcome::Error:
                outbox_.hold(entry, reason);
                finishAttempt();
                failures_ = 0;
                setStatus({SendStatus::State::Held, entry.controlId, reason, outbox_.count(), entry.patientId});
                report(ReferralEvent::Kind::Held, entry, reason);
                return;
            case Ack::Outcome::Rejected:
                outbox_.reject(entry, ack->code + QStringLiteral(": ") + reason);
                finishAttempt();
                failures_ = 0;
                setStatus({SendStatus::State::Rejected, entry.controlId, reason, outbox_.count()});
                report(ReferralEvent::Kind::Rejected, entry, reason);
                Q_EMIT rejected(entry.controlId, reason);
                sendNext();
                return;
        }
    } catch (const Error& e) {
        // The outbox cannot record the answer: the message stays and goes
        // again, which a receiver can drop by its control id.
        fail(QString::fromStdString(e.what()));
    }
}

void ReferralSender::finishDelivered(Outbox::Entry entry, bool acknowledgedByApplication) {
    try {
        outbox_.remove(entry);
    } catch (const Error& e) {
        return fail(QString::fromStdString(e.what()));
    }
    finishAttempt();
    failures_ = 0;
    if (acknowledgedByApplication) {
        setStatus({SendStatus::State::Acknowledged, entry.controlId, {}, outbox_.count()});
        report(ReferralEvent::Kind::Acknowledged, entry);
    }
    Q_EMIT acknowledged(entry.controlId);
    sendNext();
}

void ReferralSender::onAckTimeout() {
    if (!current_) return;
    if (commitAccepted_) return onClosed();
    fail(QStringLiteral("no answer within %1 s").arg(double(timing_.ackTimeout.count()) / 1000.0));
}

void ReferralSender::onClosed() {
    if (!current_) return;
    if (commitAccepted_) {
        // In original mode only the application's own answer completes it.
        if (afterCommit(modes_) == AfterCommit::WaitForApplication)
            return fail(QStringLiteral("a CA but no AA, AE or AR, which original mode asks for"));
        // Otherwise the receiver has the message: done, even with no AA.
        return finishDelivered(*current_, false);
    }
    fail(QStringLiteral("the receiver closed the connection without answering"));
}

void ReferralSender::fail(const QString& reason) {
    if (!current_) return;  // the attempt already ended
    const Outbox::Entry entry = *current_;
    const bool untrusted = !tlsError_.isEmpty();
    finishAttempt();
    ++failures_;
    const std::chrono::milliseconds pause = retryDelay(failures_, timing_.firstRetry, timing_.longestRetry);
    report(ReferralEvent::Kind::Retrying, entry,
           reason + QStringLiteral("; trying again in %1 s").arg(double(pause.count()) / 1000.0));
    if (untrusted)
        setStatus({SendStatus::State::NotSent, {}, reason, outbox_.count()});
    else
        setStatus({SendStatus::State::Retrying, {}, {}, outbox_.count()});
    retryTimer_.start(pause);
    // A receiver that was down, or faulty and then replaced, may answer
    // long before the pause ends: whatever failed, it is looked at again
    // every probeInterval.
    if (timing_.probeInterval < pause) probeTimer_.start(timing_.probeInterval);
}

void ReferralSender::probe() {
    if (current_ || !retryTimer_.isActive()) {
        probeTimer_.stop();
        return;
    }
    if (probe_) {  // the last one still connecting
        probe_->disconnect(this);
        probe_->abort();
        probe_->deleteLater();
    }
    auto* socket = new QTcpSocket(this);
    probe_ = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        qCInfo(lcHl7, "%s accepts connections again", qPrintable(receiverText()));
        sendNext();
    });
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->connectToHost(receiver_->host, receiver_->port);
}

void ReferralSender::retryHeld() {
    std::optional<Outbox::Entry> head = outbox_.head();
    if (!holding() || !head || !head->held) return;
    qCInfo(lcHl7, "referral %s: the operator sends it again", qPrintable(head->controlId));
    outbox_.release(*head);
    failures_ = 0;
    setStatus({SendStatus::State::Idle, {}, {}, outbox_.count()});
    sendNext();
}

void ReferralSender::discardHeld() {
    std::optional<Outbox::Entry> head = outbox_.head();
    if (!holding() || !head || !head->held) return;
    outbox_.reject(*head, QStringLiteral("discarded by the operator; held by the hospital: ") + head->heldReason);
    setStatus({SendStatus::State::Discarded, head->controlId, {}, outbox_.count()});
    report(ReferralEvent::Kind::Discarded, *head, head->heldReason);
    sendNext();
}

void ReferralSender::finishAttempt() {
    ackTimer_.stop();
    current_.reset();
    commitAccepted_ = false;
    if (QTcpSocket* socket = socket_) {
        socket_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void ReferralSender::setStatus(SendStatus status) {
    if (status == status_) return;
    status_ = std::move(status);
    Q_EMIT statusChanged(status_);
}

}  // namespace tolvane::hl7
