// SPDX-License-Identifier: GPL-3.0-or-later
// Sends the FHIR outbox's Bundles to the server's base URL as transactions,
// oldest first, one at a time, and acts on each answer (fhir_answer.h):
// delivered Bundles leave the outbox; on a network error, 5xx or 429 the
// whole outbox waits (1 s after the first failure, doubling to 60 s, or the
// server's Retry-After when longer) and is tried again; on another 4xx the
// Bundle is held with the server's diagnostics until the operator retries or
// discards it. A Bundle is resent as stored: its entries are conditional
// creates, so the server makes nothing twice. With smart-backend a token is
// fetched first and, on a 401, once more. Only one program sends an outbox
// at a time. Everything done goes to the log (tolvane.fhir) and to event(),
// in the same shape as the HL7 sender's.
#pragma once

#include "fhir/fhir_answer.h"
#include "fhir/fhir_config.h"
#include "fhir/smart_token.h"
#include "hl7/outbox.h"
#include "hl7/send_status.h"

#include <QFileSystemWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace tolvane::fhir {

class FhirSender : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds longestRetry{60000};
        // From the request to the whole answer.
        std::chrono::milliseconds requestTimeout{30000};
    };

    // The FHIR outbox: $XDG_DATA_HOME/tolvane/fhir/outbox, Bundles as
    // NNNNNNNNNNNNNNNN.json.
    static hl7::Outbox defaultOutbox();
    static hl7::Outbox outboxAt(const QString& directory);

    // Without a base URL nothing is sent and the status stays NotConfigured.
    // Throws tolvane::Error when a TLS file, the token file or the private
    // key cannot be used.
    FhirSender(hl7::Outbox outbox, const FhirConfig& config, Timing timing, QObject* parent = nullptr);
    ~FhirSender() override;

    // Sends what the outbox holds from an earlier run, in order.
    void start();
    // Puts a new Bundle in the outbox and sends it after the ones waiting.
    // `controlId` given: the Bundle carries that id (the HL7 message's).
    // Returns the control id. Throws tolvane::Error ("cannot store the
    // referral: disk full") when the outbox cannot be written.
    QString send(const hl7::Outbox::Build& build, const QString& controlId = {});

    bool holding() const { return status_.state == hl7::SendStatus::State::Held; }
    void retryHeld();
    void discardHeld();

    const hl7::SendStatus& status() const { return status_; }
    const hl7::Outbox& outbox() const { return outbox_; }
    bool configured() const { return !config_.baseUrl.isEmpty(); }
    QString serverText() const { return config_.baseUrl.toString(); }

Q_SIGNALS:
    void statusChanged(const tolvane::hl7::SendStatus& status);
    void acknowledged(const QString& controlId);
    void event(const tolvane::hl7::ReferralEvent& event);

private:
    void sendNext();
    void post();
    void onFinished();
    void act(const ServerAnswer& answer);
    void delivered(const QStringList& ids);
    void fail(const QString& reason, std::optional<std::chrono::seconds> retryAfter = {});
    void hold(const QString& reason);
    void finishAttempt();
    void takeLock();
    void report(hl7::ReferralEvent::Kind kind, const hl7::Outbox::Entry& entry, const QString& reason = {});
    void setStatus(hl7::SendStatus status);

    hl7::Outbox outbox_;
    hl7::OutboxSendLock lock_;
    FhirConfig config_;
    Timing timing_;
    QSslConfiguration tls_;
    QNetworkAccessManager network_;
    std::unique_ptr<SmartToken> smart_;
    QByteArray bearer_;
    hl7::SendStatus status_;
    int failures_ = 0;
    QTimer retryTimer_;
    QTimer lockTimer_;
    QFileSystemWatcher watcher_;
    QPointer<QNetworkReply> reply_;
    std::optional<hl7::Outbox::Entry> current_;
    bool tokenRenewed_ = false;  // this attempt already fetched a new token after a 401
    QString tlsError_;
};

}  // namespace tolvane::fhir
