// SPDX-License-Identifier: GPL-3.0-or-later

#include "fhir/fhir_sender.h"

#include "common/error.h"
#include "common/logging.h"
#include "fhir/referral_bundle.h"
#include "hl7/client_tls.h"

#include <QDir>

namespace tolvane::fhir {

namespace {
using hl7::ReferralEvent;

// Copies the CA, client certificate and client key paths from [fhir] into the HL7 TLS settings, so
// both senders build their TLS setup the same way.
hl7::TlsSettings tlsFiles(const FhirConfig& config) {
    return {true, config.caFile, config.clientCertificate, config.clientKey};
}

hl7::OutboxPump::Timing pumpTiming(const FhirSender::Timing& t) {
    // Only the two retry waits come from the sender's Timing. The other two pump values are fixed
    // here.
    return {t.firstRetry, t.longestRetry, std::chrono::milliseconds(2000), std::chrono::milliseconds(0)};
}
}  // namespace

hl7::Outbox FhirSender::outboxAt(const QString& directory) {
    // Bundles are stored as .json files, and bundleIds names their ids for the outbox.
    return hl7::Outbox(directory, {QStringLiteral("json"), bundleIds});
}

hl7::Outbox FhirSender::defaultOutbox() {
    // Beside the HL7 outbox, with rejected/ and quarantine/ of its own.
    return outboxAt(QDir::cleanPath(hl7::Outbox::defaultPath() + QStringLiteral("/../fhir/outbox")));
}

FhirSender::FhirSender(hl7::Outbox outbox, const FhirConfig& config, Timing timing, QObject* parent)
    : QObject(parent),
      config_(config),
      timing_(timing),
      pump_(std::move(outbox), *this, !config.baseUrl.isEmpty(), config.baseUrl.toString(), pumpTiming(timing),
            lcFhir) {
    if (configured()) {
        // The server's certificate must verify and name the host;
        // QNetworkAccessManager checks the name.
        tls_ = hl7::clientTlsConfiguration(QStringLiteral("fhir"), tlsFiles(config_));
        // The token is read once here, so a missing or unusable token file throws from the
        // constructor rather than at the first send.
        if (config_.auth == Auth::Bearer) bearer_ = bearerToken();
        if (config_.auth == Auth::SmartBackend) {
            // tls_ must already be set up here, because the token client uses the same network
            // manager and TLS configuration as the posts.
            smart_ = std::make_unique<SmartToken>(config_.smart, network_, tls_);
            // Once a token arrives, post() sends the current Bundle. A failed fetch is reported as
            // a failed attempt, so the pump's retry wait applies.
            connect(smart_.get(), &SmartToken::ready, this, &FhirSender::post);
            connect(smart_.get(), &SmartToken::failed, this, [this](const QString& why) { pump_.fail(why); });
        }
    }
    // Replies are deleted by this class in onFinished(), drop() and the destructor. Auto-deletion
    // is off so that no reply is freed while reply_ still points at it.
    network_.setAutoDeleteReplies(false);
    connect(&pump_, &hl7::OutboxPump::statusChanged, this, &FhirSender::statusChanged);
    connect(&pump_, &hl7::OutboxPump::acknowledged, this, &FhirSender::acknowledged);
    connect(&pump_, &hl7::OutboxPump::event, this, &FhirSender::log);
}

FhirSender::~FhirSender() {
    // No status from a half-destroyed sender; the Bundle stays for the next
    // start.
    pump_.disconnect(this);
    if (QNetworkReply* reply = reply_) {
        // The reply is disconnected before abort(), so the finished signal that abort() raises
        // does not run onFinished(). It is deleted at once, since no event loop will run for this
        // object again.
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

QByteArray FhirSender::bearerToken() const {
    // A token handed in through the config is used as is. Only without one is token_file read, on
    // each call.
    if (!config_.bearerToken.isEmpty()) return config_.bearerToken;
    if (config_.tokenFile.isEmpty())
        throw Error("[fhir] auth = bearer, but there is no token: none in the desktop keyring and no token_file");
    return readTokenFile(config_.tokenFile);
}

void FhirSender::transmit(const hl7::Outbox::Entry&) {
    // Each new attempt starts again with one token renewal allowed.
    tokenRenewed_ = false;
    // With smart-backend and no token yet, the fetch runs first. Its ready signal calls post()
    // later for the same current entry.
    if (smart_ && smart_->current().isEmpty()) return smart_->fetch();
    post();
}

void FhirSender::post() {
    const std::optional<hl7::Outbox::Entry>& current = pump_.current();
    // Nothing is posted when the pump has no current Bundle or a reply is still open. This covers
    // a token arriving after the attempt was dropped, or arriving twice.
    if (!current || reply_) return;
    QNetworkRequest request(config_.baseUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/fhir+json; charset=utf-8"));
    request.setRawHeader("Accept", "application/fhir+json");
    request.setRawHeader("Prefer", "return=minimal");
    // The TLS configuration is attached only for https, which is possible for an http base URL
    // only with allow_plain_http.
    if (config_.baseUrl.scheme() == u"https") request.setSslConfiguration(tls_);
    request.setTransferTimeout(int(timing_.requestTimeout.count()));
    try {
        // A token file that cannot be read fails this attempt through the pump instead of throwing
        // out of a signal handler.
        if (config_.auth == Auth::Bearer) bearer_ = bearerToken();  // a file may have been renewed
    } catch (const Error& e) {
        return pump_.fail(QString::fromUtf8(e.what()));
    }
    const QByteArray token = smart_ ? smart_->current() : bearer_;
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
    // The TLS reason is cleared first, so one left over from an earlier reply cannot fail this
    // one.
    tlsError_.clear();
    reply_ = network_.post(request, current->message);
    connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        QStringList texts;
        for (const QSslError& e : errors) texts << e.errorString();
        // No TLS error is ignored, so the reply then ends in error. onFinished() checks this text
        // before reading any answer.
        tlsError_ = QStringLiteral("the server's certificate is not trusted: ") + texts.join(QStringLiteral("; "));
    });
    connect(reply_, &QNetworkReply::finished, this, &FhirSender::onFinished);
    // The pump is told the Bundle is on its way only after the request has started.
    pump_.sent();
}

void FhirSender::onFinished() {
    QNetworkReply* reply = reply_;
    // reply_ is cleared before anything else, so a post() started from this answer (a token
    // renewal after a 401) is not blocked. deleteLater keeps the reply readable until the handler
    // returns.
    reply_ = nullptr;
    reply->deleteLater();
    // An attempt withdrawn or dropped meanwhile has no current entry, and its answer is ignored.
    if (!pump_.current()) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString networkError = reply->errorString();
    // The request timeout ends with a cancel, which is reported as the wait that ran out, for
    // example "no answer within 30 s".
    if (reply->error() == QNetworkReply::OperationCanceledError)
        networkError = QStringLiteral("no answer within %1 s").arg(double(timing_.requestTimeout.count()) / 1000.0);
    // A cut answer has a status but no whole body: not delivered.
    const bool cut = status != 0 && reply->error() != QNetworkReply::NoError && status < 300;
    // An untrusted certificate fails the attempt with the pump's second argument true, whatever
    // the server answered.
    if (!tlsError_.isEmpty()) return pump_.fail(tlsError_, true);
    act(readServerAnswer(cut ? 0 : status, networkError, reply->readAll(), reply->rawHeader("Retry-After"),
                         QDateTime::currentDateTimeUtc()));
}

void FhirSender::act(const ServerAnswer& answer) {
    using K = ServerAnswer::Kind;
    switch (answer.kind) {
        case K::Delivered:
            // The server's ids are joined into one line, such as "Patient/123, ServiceRequest/9".
            return pump_.delivered(true, answer.resourceIds.join(QStringLiteral(", ")));
        case K::Hold:
            return pump_.hold(answer.reason);
        case K::Unauthorised:
            // With smart-backend the first 401 drops the old token and fetches a new one. The
            // ready signal reposts the same Bundle, and a second 401 falls through to a failure. A
            // bearer token is never renewed this way.
            if (smart_ && !tokenRenewed_) {
                qCInfo(lcFhir, "referral %s: the token was refused; asking for a new one",
                       qPrintable(pump_.current()->controlId));
                tokenRenewed_ = true;
                smart_->forget();
                return smart_->fetch();
            }
            return pump_.fail(QStringLiteral("not authorised: ") + answer.reason);
        case K::Retry:
            // The server's Retry-After is passed on, and the pump weighs it against its own wait.
            return pump_.fail(answer.reason, false, answer.retryAfter);
    }
}

void FhirSender::drop() {
    // Called by the pump to give up on the attempt in flight. The reply is disconnected before
    // abort(), so onFinished() never sees it.
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void FhirSender::log(const ReferralEvent& e) {
    const QByteArray what =
        (hl7::eventName(e.kind) + (e.reason.isEmpty() ? QString() : QStringLiteral(": ") + e.reason)).toUtf8();
    // Retrying and Held are logged as warnings and every other event as info. Each event is also
    // re-emitted unchanged.
    if (e.kind == ReferralEvent::Kind::Retrying || e.kind == ReferralEvent::Kind::Held)
        qCWarning(lcFhir, "referral %s to %s %s", qPrintable(e.controlId), qPrintable(e.receiver), what.constData());
    else
        qCInfo(lcFhir, "referral %s to %s %s", qPrintable(e.controlId), qPrintable(e.receiver), what.constData());
    Q_EMIT event(e);
}

}  // namespace tolvane::fhir
