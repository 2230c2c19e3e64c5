// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/referral_sender.h"

#include "hl7/ack.h"
#include "hl7/mllp.h"

namespace tolvane::hl7 {

ReferralSender::ReferralSender(Outbox outbox, std::optional<ReceiverAddress> receiver, Timing timing, QObject* parent)
    : QObject(parent), outbox_(std::move(outbox)), receiver_(std::move(receiver)), timing_(timing) {
    status_.state = receiver_ ? SendStatus::State::Idle : SendStatus::State::NotConfigured;
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &ReferralSender::sendNext);
    ackTimer_.setSingleShot(true);
    connect(&ackTimer_, &QTimer::timeout, this, &ReferralSender::fail);
}

ReferralSender::~ReferralSender() {
    // The attempt ends without a word: no status from a half-destroyed
    // sender. The message stays in the outbox for the next start.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void ReferralSender::start() {
    if (receiver_ && !current_ && !retryTimer_.isActive()) sendNext();
}

QString ReferralSender::send(const Outbox::Build& build) {
    const QString id = outbox_.add(build);
    if (!receiver_) return id;
    if (current_ || retryTimer_.isActive()) {
        // Behind the ones waiting; the count shown grows.
        if (status_.state == SendStatus::State::Retrying) {
            SendStatus s = status_;
            s.waiting = outbox_.count();
            setStatus(s);
        }
    } else {
        sendNext();
    }
    return id;
}

void ReferralSender::sendNext() {
    std::vector<Outbox::Entry> entries = outbox_.entries();
    if (entries.empty()) {
        // Emptied behind our back (another program on the same outbox):
        // nothing is waiting any more.
        if (status_.state == SendStatus::State::Retrying) setStatus({SendStatus::State::Idle, {}, {}, 0});
        return;
    }
    current_ = std::move(entries.front());
    received_.clear();
    // While the receiver keeps failing, the status stays "retrying" across
    // the attempts instead of flickering back to "sending".
    if (failures_ > 0)
        setStatus({SendStatus::State::Retrying, {}, {}, qsizetype(entries.size())});
    else
        setStatus({SendStatus::State::Sending, current_->controlId, {}, qsizetype(entries.size())});

    auto* socket = new QTcpSocket(this);
    socket_ = socket;
    connect(socket, &QTcpSocket::connected, this, &ReferralSender::onConnected);
    connect(socket, &QTcpSocket::readyRead, this, &ReferralSender::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &ReferralSender::fail);
    connect(socket, &QTcpSocket::disconnected, this, &ReferralSender::fail);
    ackTimer_.start(timing_.ackTimeout);
    socket->connectToHost(receiver_->host, receiver_->port);
}

void ReferralSender::onConnected() {
    if (socket_ && current_) socket_->write(mllpFrame(current_->message));
}

void ReferralSender::onReadyRead() {
    if (!socket_ || !current_) return;
    received_ += socket_->readAll();
    MllpDecoder decoder;
    switch (decoder.feed(received_)) {
        case MllpDecoder::State::Incomplete:
            return;
        case MllpDecoder::State::Broken:
            fail();
            return;
        case MllpDecoder::State::Complete:
            break;
    }
    const std::optional<Ack> ack = parseAck(decoder.message());
    if (!ack || ack->controlId != current_->controlId) {
        fail();
        return;
    }
    const Outbox::Entry entry = *current_;
    finishAttempt();
    failures_ = 0;
    outbox_.remove(entry);
    if (ack->outcome == Ack::Outcome::Accepted) {
        setStatus({SendStatus::State::Acknowledged, entry.controlId, {}, outbox_.count()});
        Q_EMIT acknowledged(entry.controlId);
    } else {
        const QString reason = ack->reason.isEmpty() ? ack->code : ack->reason;
        setStatus({SendStatus::State::Rejected, entry.controlId, reason, outbox_.count()});
        Q_EMIT rejected(entry.controlId, reason);
    }
    sendNext();
}

void ReferralSender::fail() {
    if (!current_) return;  // the attempt already ended
    finishAttempt();
    ++failures_;
    setStatus({SendStatus::State::Retrying, {}, {}, outbox_.count()});
    retryTimer_.start(retryDelay(failures_, timing_.firstRetry, timing_.longestRetry));
}

void ReferralSender::finishAttempt() {
    ackTimer_.stop();
    current_.reset();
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
