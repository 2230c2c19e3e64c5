// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/referral_sender.h"

#include "common/error.h"
#include "common/logging.h"
#include "hl7/ack.h"
#include "hl7/client_tls.h"
#include "hl7/er7_reader.h"
#include "hl7/tls_refusal.h"

#include <QSslSocket>

namespace tolvane::hl7 {

namespace {
// The acknowledgement modes the message declares; what its receiver was asked.
AckModes ackModesOfMessage(const QByteArray& message) {
    // A message that cannot be parsed gives default-constructed AckModes.
    const auto r = Er7Reader::parse(message);
    if (!r) return {};
    return ackModesOf(r->field(QStringLiteral("MSH"), 15), r->field(QStringLiteral("MSH"), 16));
}

// The pump's last two timing values both get probeInterval.
OutboxPump::Timing pumpTiming(const ReferralSender::Timing& t) {
    return {t.firstRetry, t.longestRetry, t.probeInterval, t.probeInterval};
}
}  // namespace

// receiver_ is declared before pump_, so it is already set when receiverText() runs here. The pump
// is given *this as its wire.
ReferralSender::ReferralSender(Outbox outbox, std::optional<ReceiverAddress> receiver, Timing timing, QObject* parent)
    : QObject(parent),
      receiver_(std::move(receiver)),
      timing_(timing),
      pump_(std::move(outbox), *this, receiver_.has_value(), receiverText(), pumpTiming(timing), lcHl7) {
    // Single-shot: each start() runs one span, covering the connection attempt up to the answer.
    ackTimer_.setSingleShot(true);
    connect(&ackTimer_, &QTimer::timeout, this, &ReferralSender::onAckTimeout);
    // Events from the pump go through log(), which writes them to the log and then emits event().
    connect(&pump_, &OutboxPump::statusChanged, this, &ReferralSender::statusChanged);
    connect(&pump_, &OutboxPump::acknowledged, this, &ReferralSender::acknowledged);
    connect(&pump_, &OutboxPump::rejected, this, &ReferralSender::rejected);
    connect(&pump_, &OutboxPump::event, this, &ReferralSender::log);
}

ReferralSender::~ReferralSender() {
    // The attempt ends without a word: no status from a half-destroyed
    // sender. The message stays in the outbox for the next start.
    pump_.disconnect(this);
    // The slots are disconnected before abort(), so neither errorOccurred nor disconnected can
    // reach fail() or onClosed() during destruction.
    for (QTcpSocket* s : {socket_.data(), probe_.data()}) {
        if (!s) continue;
        s->disconnect(this);
        s->abort();
    }
}

// transmit() reads tls_ on every attempt, so a change takes effect from the next connection.
void ReferralSender::setTls(const TlsSettings& tls) {
    if (!tls.enabled) {
        tls_.reset();
        return;
    }
    tls_ = clientTlsConfiguration(QStringLiteral("hl7"), tls);
}

QString ReferralSender::receiverText() const {
    if (!receiver_) return {};
    // An IPv6 literal gets brackets so its port stays readable. Example: "::1" with port 2575
    // gives "[::1]:2575".
    const QString host = receiver_->host.contains(u':') ? u'[' + receiver_->host + u']' : receiver_->host;
    return host + u':' + QString::number(receiver_->port);
}

void ReferralSender::log(const ReferralEvent& e) {
    using K = ReferralEvent::Kind;
    // The UTF-8 copies are kept in locals so that constData() stays valid through the log calls.
    const QByteArray id = e.controlId.toUtf8();
    const QByteArray to = e.receiver.toUtf8();
    switch (e.kind) {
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
            qCWarning(lcHl7, "referral %s not delivered to %s: %s", id.constData(), to.constData(),
                      qPrintable(e.reason));
            break;
        case K::Held:
            qCWarning(lcHl7, "referral %s held by the hospital (%s): %s; waiting for the operator to retry or discard",
                      id.constData(), to.constData(), qPrintable(e.reason));
            break;
        case K::Rejected:
            qCWarning(lcHl7, "referral %s rejected by %s: %s; kept in %s", id.constData(), to.constData(),
                      qPrintable(e.reason), qPrintable(pump_.outbox().rejectedDirectory()));
            break;
        case K::Discarded:
            qCInfo(lcHl7, "referral %s discarded by the operator; kept in %s", id.constData(),
                   qPrintable(pump_.outbox().rejectedDirectory()));
            break;
    }
    Q_EMIT event(e);
}

void ReferralSender::transmit(const Outbox::Entry& entry) {
    // Every attempt starts from clean state; bytes left over from an earlier connection would
    // otherwise be decoded as this message's answer.
    received_.clear();
    nakResent_ = false;
    commitAccepted_ = false;
    // The modes are read from the stored message, not from the configuration, so a resend keeps
    // the modes it declares.
    modes_ = ackModesOfMessage(entry.message);
    tlsError_.clear();

    QTcpSocket* socket = nullptr;
    if (tls_) {
        auto* ssl = new QSslSocket(this);
        ssl->setSslConfiguration(*tls_);
        connect(ssl, &QSslSocket::encrypted, this, &ReferralSender::onEncrypted);
        // This slot only records the reason. Since the errors are not ignored, Qt then drops the
        // connection, and the errorOccurred handler fails with the reason.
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
        // After a CA, or after a plain close with no TLS problem, onClosed decides by the ack
        // modes. Anything else fails, with the TLS reason when there is one and otherwise the
        // socket's error text.
        if (commitAccepted_ || (error == QAbstractSocket::RemoteHostClosedError && tlsError_.isEmpty()))
            return onClosed();
        if (!tlsError_.isEmpty()) return fail(tlsError_);
        fail(socket_ ? socket_->errorString() : QString());
    });
    connect(socket, &QTcpSocket::disconnected, this, &ReferralSender::onClosed);
    // The timer starts before connecting, so connection and handshake time count toward
    // ackTimeout.
    ackTimer_.start(timing_.ackTimeout);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        ssl->connectToHostEncrypted(receiver_->host, receiver_->port);
    else
        socket->connectToHost(receiver_->host, receiver_->port);
}

void ReferralSender::onConnected() {
    // With TLS, connected only means TCP is up; the message waits for encrypted.
    if (!tls_) onEncrypted();
}

void ReferralSender::onEncrypted() {
    const auto& current = pump_.current();
    // A signal that arrives after drop() or after the pump has finished finds no socket or no
    // current entry, and nothing is written.
    if (!socket_ || !current) return;
    socket_->write(mllpFrame(current->message));
    pump_.sent();
}

void ReferralSender::onReadyRead() {
    if (!socket_ || !pump_.current()) return;
    // Bytes pile up across reads; a partial frame stays in received_ until the rest of it arrives.
    received_ += socket_->readAll();
    // One read may hold more than one answer (CA then AA).
    while (pump_.current() && socket_) {
        // A new decoder reads from the start of received_ on each pass, and the bytes of each
        // complete frame are removed. The loop stops once an answer has ended the attempt.
        MllpDecoder decoder;
        const MllpDecoder::State state = decoder.feed(received_);
        if (state == MllpDecoder::State::Incomplete) break;
        if (state == MllpDecoder::State::Broken) {
            // After a CA, a broken frame is handled like a close, which completes or fails
            // according to the ack modes.
            if (commitAccepted_) return onClosed();
            return fail(QStringLiteral("the answer is not an MLLP frame"));
        }
        received_.remove(0, decoder.used());
        onAnswer(decoder.message());
    }
    // After a CA that completes the referral, what came with it has been
    // read; nothing more is waited for.
    if (pump_.current() && commitAccepted_ && afterCommit(modes_) == AfterCommit::Complete) pump_.delivered(false);
}

void ReferralSender::onAnswer(const QByteArray& message) {
    const Outbox::Entry& entry = *pump_.current();
    // Before a CA, a NAK makes this resend the message once on the same connection, with a fresh
    // ACK timeout; a second NAK fails. After a CA, a NAK is ignored.
    if (isNakBlock(message)) {
        if (commitAccepted_) return;
        if (nakResent_) return fail(QStringLiteral("the receiver answered NAK to the message sent again"));
        nakResent_ = true;
        qCWarning(lcHl7, "referral %s: the receiver answered NAK; sending it once more", qPrintable(entry.controlId));
        ackTimer_.start(timing_.ackTimeout);
        socket_->write(mllpFrame(entry.message));
        return;
    }
    std::optional<Ack> ack;
    // An MLLP ACK block counts as a CA for the message in flight, so the control id check below
    // always passes for it.
    if (isAckBlock(message))
        ack = Ack{Ack::Outcome::Accepted, QStringLiteral("CA"), true, entry.controlId, {}};
    else
        ack = parseAck(message);
    if (!ack) return commitAccepted_ ? onClosed() : fail(QStringLiteral("the answer is not an ACK"));
    if (ack->controlId != entry.controlId) {
        if (commitAccepted_) return onClosed();
        return fail(QStringLiteral("the ACK is for control id %1, not %2").arg(ack->controlId, entry.controlId));
    }
    // Without a text, the reason falls back to the code, for example "AE".
    const QString reason = ack->reason.isEmpty() ? ack->code : ack->reason;
    switch (ack->outcome) {
        case Ack::Outcome::Accepted:
            // delivered(true) follows an AA; delivered(false) follows a CA that is enough by
            // itself.
            if (!ack->commit) return pump_.delivered(true);
            if (commitAccepted_) return;  // said twice
            // Committed; wait a while on this connection for the
            // application's own answer.
            commitAccepted_ = true;
            // The restart gives the application's answer a full ackTimeout, counted from the CA.
            ackTimer_.start(timing_.ackTimeout);
            return pump_.committed();
        case Ack::Outcome::Error:
            return pump_.hold(reason);
        case Ack::Outcome::Rejected:
            // Example: code "AR" with reason "unknown patient" gives the second text "AR: unknown
            // patient".
            return pump_.reject(reason, ack->code + QStringLiteral(": ") + reason);
    }
}

void ReferralSender::onAckTimeout() {
    if (!pump_.current()) return;
    // After a CA, a timeout is handled like a close: the referral is done unless original mode
    // asks for the application's answer.
    if (commitAccepted_) return onClosed();
    // The timeout is shown in seconds; 30000 ms gives "no answer within 30 s".
    fail(QStringLiteral("no answer within %1 s").arg(double(timing_.ackTimeout.count()) / 1000.0));
}

void ReferralSender::onClosed() {
    if (!pump_.current()) return;
    if (commitAccepted_) {
        // In original mode only the application's own answer completes it.
        if (afterCommit(modes_) == AfterCommit::WaitForApplication)
            return fail(QStringLiteral("a CA but no AA, AE or AR, which original mode asks for"));
        // Otherwise the receiver has the message: done, even with no AA.
        return pump_.delivered(false);
    }
    fail(QStringLiteral("the receiver closed the connection without answering"));
}

// The second argument tells the pump whether the failure came from TLS.
void ReferralSender::fail(const QString& reason) { pump_.fail(reason, !tlsError_.isEmpty()); }

void ReferralSender::probe() {
    // Aborting an older probe before starting a new one leaves at most one probe connecting at a
    // time.
    if (probe_) {  // the last one still connecting
        probe_->disconnect(this);
        probe_->abort();
        probe_->deleteLater();
    }
    // A probe is always plain TCP, even with TLS configured, and nothing is sent on it. A
    // successful connection is closed at once and the pump retries. On error the socket deletes
    // itself, which clears probe_.
    auto* socket = new QTcpSocket(this);
    probe_ = socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        qCInfo(lcHl7, "%s accepts connections again", qPrintable(receiverText()));
        pump_.retryNow();
    });
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->connectToHost(receiver_->host, receiver_->port);
}

void ReferralSender::drop() {
    ackTimer_.stop();
    commitAccepted_ = false;
    // socket_ is cleared first, so the guards in onEncrypted and onReadyRead return. deleteLater
    // keeps the object alive in case drop() runs while one of its signals is being handled.
    if (QTcpSocket* socket = socket_) {
        socket_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

}  // namespace tolvane::hl7
