// SPDX-License-Identifier: GPL-3.0-or-later
// Sends the outbox's messages to the receiver over MLLP, oldest first, one
// connection per message, and takes each out once it is answered:
//   MSA-1 AA or CA for its control id: acknowledged;
//   AE, AR (or CE, CR): rejected with the receiver's reason, not sent again;
//   no connection, no answer in time, a broken frame, something that is not
//   an ACK, or an ACK for another control id: the message stays, and the
//   whole outbox waits and is tried again, 1 s after the first failure,
//   doubling to 60 s.
// A message is resent as stored, with its control id, so a receiver can drop
// one it already has.
#pragma once

#include "hl7/hl7_config.h"
#include "hl7/outbox.h"
#include "hl7/send_status.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tolvane::hl7 {

class ReferralSender : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds longestRetry{60000};
        // From the connection attempt to the whole ACK.
        std::chrono::milliseconds ackTimeout{30000};
    };

    // Without a receiver nothing is sent and the status stays NotConfigured.
    ReferralSender(Outbox outbox, std::optional<ReceiverAddress> receiver, Timing timing, QObject* parent = nullptr);
    ~ReferralSender() override;

    // Sends what the outbox holds from an earlier run, in order.
    void start();
    // Puts a new message in the outbox (outbox.h) and sends it after the
    // ones waiting. Returns its control id. Throws tolvane::Error when the
    // outbox cannot be written; then nothing was queued.
    QString send(const Outbox::Build& build);

    const SendStatus& status() const { return status_; }
    const Outbox& outbox() const { return outbox_; }
    bool configured() const { return receiver_.has_value(); }

Q_SIGNALS:
    void statusChanged(const tolvane::hl7::SendStatus& status);
    void acknowledged(const QString& controlId);
    void rejected(const QString& controlId, const QString& reason);

private:
    void sendNext();
    void onConnected();
    void onReadyRead();
    void fail();
    void finishAttempt();
    void setStatus(SendStatus status);

    Outbox outbox_;
    std::optional<ReceiverAddress> receiver_;
    Timing timing_;
    SendStatus status_;
    int failures_ = 0;
    QTimer retryTimer_;
    QTimer ackTimer_;
    // The attempt under way.
    QPointer<QTcpSocket> socket_;
    std::optional<Outbox::Entry> current_;
    QByteArray received_;
};

}  // namespace tolvane::hl7
