// SPDX-License-Identifier: GPL-3.0-or-later
// Sends the outbox's messages to the receiver over MLLP (inside TLS when
// configured), oldest first, one connection per message, and acts on each
// answer for its control id:
//   AA: acknowledged, taken out of the outbox;
//   CA: accepted (the receiver committed to it), as the modes the message
//       declares say (ack_mode.h): done at once (MSH-16 NE or ER), done
//       with an AA, AE or AR that follows within the ACK timeout acted on
//       too (MSH-16 AL), or, in original mode, not done until AA, AE or AR;
//   AE, CE: held by the hospital with its reason; the queue waits until the
//       operator retries or discards it (retryHeld(), discardHeld());
//   AR, CR: rejected with the receiver's reason, moved to rejected/;
//   an MLLP NAK block: sent once more on the same connection;
//   no connection, no answer in time, a broken frame, something that is not
//   an ACK, an ACK for another control id, a receiver whose TLS certificate
//   does not verify: the message stays, and the whole outbox waits and is
//   tried again, 1 s after the first failure, doubling to 60 s. A new
//   referral ends the wait, and so does the receiver accepting a
//   connection, which is looked at every probeInterval after any failure.
// A message is resent as stored, with its control id, so a receiver can drop
// one it already has. The outbox's order, waits, holds and lock are the
// pump's (outbox_pump.h); this class is MLLP's side of it.
// Everything done with a referral goes to the log (tolvane.hl7) and to
// event().
#pragma once

#include "hl7/ack_mode.h"
#include "hl7/hl7_config.h"
#include "hl7/mllp.h"
#include "hl7/outbox.h"
#include "hl7/outbox_pump.h"
#include "hl7/send_status.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tolvane::hl7 {

class ReferralSender : public QObject, private OutboxWire {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds longestRetry{60000};
        // From the connection attempt to the whole ACK.
        std::chrono::milliseconds ackTimeout{30000};
        // While waiting after a failed attempt: how often to look whether
        // the receiver accepts connections (again).
        std::chrono::milliseconds probeInterval{2000};
    };

    // Without a receiver nothing is sent and the status stays NotConfigured.
    ReferralSender(Outbox outbox, std::optional<ReceiverAddress> receiver, Timing timing, QObject* parent = nullptr);
    ~ReferralSender() override;

    // MLLP inside TLS to the receiver; call before start(). Throws
    // tolvane::Error when a file named cannot be read as PEM.
    void setTls(const TlsSettings& tls);

    // Sends what the outbox holds from an earlier run, in order.
    void start() { pump_.start(); }
    // Puts a new message in the outbox (outbox.h) and sends it after the
    // ones waiting, at once. Returns its control id. Throws tolvane::Error
    // ("cannot store the referral: disk full") when the outbox cannot be
    // written; then nothing was queued.
    QString send(const Outbox::Build& build) { return pump_.send(build); }
    // send() in two halves (outbox_pump.h), for a referral sent both ways.
    Outbox::Entry store(const Outbox::Build& build) { return pump_.store(build); }
    void enqueue(const Outbox::Entry& entry) { pump_.enqueue(entry); }
    void withdraw(const Outbox::Entry& entry) { pump_.withdraw(entry); }

    // The first waiting message is held by the receiver (AE, CE).
    bool holding() const { return pump_.holding(); }
    // Sends the held message again.
    void retryHeld() { pump_.retryHeld(); }
    // Moves the held message to rejected/ and goes on with the next.
    void discardHeld() { pump_.discardHeld(); }

    const SendStatus& status() const { return pump_.status(); }
    const Outbox& outbox() const { return pump_.outbox(); }
    bool configured() const { return receiver_.has_value(); }

Q_SIGNALS:
    void statusChanged(const tolvane::hl7::SendStatus& status);
    void acknowledged(const QString& controlId);
    void rejected(const QString& controlId, const QString& reason);
    // Queued, sent, accepted, acknowledged, retrying, held, rejected,
    // discarded; for the audit trail.
    void event(const tolvane::hl7::ReferralEvent& event);

private:
    // OutboxWire
    void transmit(const Outbox::Entry& entry) override;
    void drop() override;
    void probe() override;

    void onConnected();
    void onEncrypted();
    void onReadyRead();
    void onAnswer(const QByteArray& message);
    void onAckTimeout();
    void onClosed();
    void fail(const QString& reason);
    void log(const ReferralEvent& event);
    QString receiverText() const;

    std::optional<ReceiverAddress> receiver_;
    Timing timing_;
    OutboxPump pump_;
    std::optional<QSslConfiguration> tls_;
    QTimer ackTimer_;
    QPointer<QTcpSocket> probe_;
    // The attempt under way.
    QPointer<QTcpSocket> socket_;
    QByteArray received_;
    bool nakResent_ = false;
    bool commitAccepted_ = false;  // CA came; waiting for an application ACK
    AckModes modes_;               // what the message in flight declares
    QString tlsError_;
};

}  // namespace tolvane::hl7
