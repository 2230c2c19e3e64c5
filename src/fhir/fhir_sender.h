// SPDX-License-Identifier: GPL-3.0-or-later
// Sends the FHIR outbox's Bundles to the server's base URL as transactions,
// oldest first, one at a time, and acts on each answer (fhir_answer.h):
// delivered Bundles leave the outbox; on a network error, 5xx or 429 the
// whole outbox waits (1 s after the first failure, doubling to 60 s, or the
// server's Retry-After when longer) and is tried again; on another 4xx the
// Bundle is held with the server's diagnostics until the operator retries or
// discards it. A Bundle is resent as stored: its entries are conditional
// creates, so the server makes nothing twice. With smart-backend a token is
// fetched first and, on a 401, once more. The outbox's order, waits, holds
// and lock are the pump's (hl7/outbox_pump.h), as for the HL7 sender; this
// class is HTTPS's side of it. Everything done goes to the log
// (tolvane.fhir) and to event(), in the same shape as the HL7 sender's.
#pragma once

#include "fhir/fhir_answer.h"
#include "fhir/fhir_config.h"
#include "fhir/smart_token.h"
#include "hl7/outbox.h"
#include "hl7/outbox_pump.h"
#include "hl7/send_status.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <chrono>
#include <memory>
#include <optional>

namespace tolvane::fhir {

class FhirSender : public QObject, private hl7::OutboxWire {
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
    // key cannot be used, or auth = bearer has neither config.bearerToken
    // nor a token file.
    FhirSender(hl7::Outbox outbox, const FhirConfig& config, Timing timing, QObject* parent = nullptr);
    ~FhirSender() override;

    // Sends what the outbox holds from an earlier run, in order.
    void start() { pump_.start(); }
    // Puts a new Bundle in the outbox and sends it after the ones waiting.
    // `controlId` given: the Bundle carries that id (the HL7 message's).
    // Returns the control id. Throws tolvane::Error ("cannot store the
    // referral: disk full") when the outbox cannot be written.
    QString send(const hl7::Outbox::Build& build, const QString& controlId = {}) {
        return pump_.send(build, controlId);
    }
    // send() in two halves (hl7/outbox_pump.h), for a referral sent both ways.
    hl7::Outbox::Entry store(const hl7::Outbox::Build& build, const QString& controlId = {}) {
        return pump_.store(build, controlId);
    }
    void enqueue(const hl7::Outbox::Entry& entry) { pump_.enqueue(entry); }
    void withdraw(const hl7::Outbox::Entry& entry) { pump_.withdraw(entry); }

    bool holding() const { return pump_.holding(); }
    void retryHeld() { pump_.retryHeld(); }
    void discardHeld() { pump_.discardHeld(); }

    const hl7::SendStatus& status() const { return pump_.status(); }
    const hl7::Outbox& outbox() const { return pump_.outbox(); }
    bool configured() const { return !config_.baseUrl.isEmpty(); }
    QString serverText() const { return config_.baseUrl.toString(); }

Q_SIGNALS:
    void statusChanged(const tolvane::hl7::SendStatus& status);
    void acknowledged(const QString& controlId);
    void event(const tolvane::hl7::ReferralEvent& event);

private:
    // hl7::OutboxWire
    void transmit(const hl7::Outbox::Entry& entry) override;
    void drop() override;

    void post();
    void onFinished();
    void act(const ServerAnswer& answer);
    void log(const hl7::ReferralEvent& event);
    // The keyring's token, else token_file's.
    QByteArray bearerToken() const;

    FhirConfig config_;
    Timing timing_;
    QSslConfiguration tls_;
    QNetworkAccessManager network_;
    std::unique_ptr<SmartToken> smart_;
    QByteArray bearer_;
    hl7::OutboxPump pump_;
    QPointer<QNetworkReply> reply_;
    bool tokenRenewed_ = false;  // this attempt already fetched a new token after a 401
    QString tlsError_;
};

}  // namespace tolvane::fhir
