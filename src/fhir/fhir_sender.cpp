// SPDX-License-Identifier: GPL-3.0-or-later

#include "fhir/fhir_sender.h"

#include "common/error.h"
#include "common/logging.h"
#include "fhir/referral_bundle.h"

#include <QDir>
#include <QFile>
#include <QSslKey>

namespace tolvane::fhir {

namespace {
using hl7::ReferralEvent;
using hl7::SendStatus;

[[noreturn]] void badFile(const char* key, const QString& path, const char* what) {
    throw Error(QStringLiteral("[fhir] %1 = %2: %3").arg(QLatin1String(key), path, QLatin1String(what)).toStdString());
}

// The server's certificate must verify and name the host; QNetworkAccessManager
// checks the name.
QSslConfiguration tlsConfiguration(const FhirConfig& config) {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setProtocol(QSsl::TlsV1_2OrLater);
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!config.caFile.isEmpty()) {
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(config.caFile, QSsl::Pem);
        if (cas.isEmpty()) badFile("ca_file", config.caFile, "holds no PEM certificate");
        c.setCaCertificates(cas);
    }
    if (config.clientCertificate.isEmpty() != config.clientKey.isEmpty())
        throw Error("[fhir] client_certificate and client_key go together");
    if (!config.clientCertificate.isEmpty()) {
        const QList<QSslCertificate> mine = QSslCertificate::fromPath(config.clientCertificate, QSsl::Pem);
        if (mine.isEmpty()) badFile("client_certificate", config.clientCertificate, "holds no PEM certificate");
        QFile keyFile(config.clientKey);
        if (!keyFile.open(QIODevice::ReadOnly)) badFile("client_key", config.clientKey, "cannot be read");
        const QByteArray pem = keyFile.readAll();
        QSslKey key;
        for (const QSsl::KeyAlgorithm a : {QSsl::Rsa, QSsl::Ec})
            if (key.isNull()) key = QSslKey(pem, a, QSsl::Pem);
        if (key.isNull()) badFile("client_key", config.clientKey, "holds no unencrypted PEM key");
        c.setLocalCertificate(mine.first());
        c.setPrivateKey(key);
    }
    return c;
}
}  // namespace

hl7::Outbox FhirSender::outboxAt(const QString& directory) {
    return hl7::Outbox(directory, {QStringLiteral("json"), bundleIds});
}

hl7::Outbox FhirSender::defaultOutbox() {
    // Beside the HL7 outbox, with rejected/ and quarantine/ of its own.
    return outboxAt(QDir::cleanPath(hl7::Outbox::defaultPath() + QStringLiteral("/../fhir/outbox")));
}

FhirSender::FhirSender(hl7::Outbox outbox, const FhirConfig& config, Timing timing, QObject* parent)
    : QObject(parent), outbox_(std::move(outbox)), lock_(outbox_.directory()), config_(config), timing_(timing) {
    status_.state = configured() ? SendStatus::State::Idle : SendStatus::State::NotConfigured;
    if (configured()) {
        tls_ = tlsConfiguration(config_);
        if (config_.auth == Auth::Bearer) bearer_ = readTokenFile(config_.tokenFile);
        if (config_.auth == Auth::SmartBackend) {
            smart_ = std::make_unique<SmartToken>(config_.smart, network_, tls_);
            connect(smart_.get(), &SmartToken::ready, this, &FhirSender::post);
            connect(smart_.get(), &SmartToken::failed, this, [this](const QString& why) { fail(why); });
        }
    }
    network_.setAutoDeleteReplies(false);
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &FhirSender::sendNext);
    connect(&lockTimer_, &QTimer::timeout, this, &FhirSender::takeLock);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!current_ && !retryTimer_.isActive() && !holding()) sendNext();
    });
}

FhirSender::~FhirSender() {
    // No status from a half-destroyed sender; the Bundle stays for the next
    // start.
    if (QNetworkReply* reply = reply_) {
        reply->disconnect(this);
        reply->abort();
        delete reply;
    }
}

void FhirSender::start() {
    outbox_.removeLeftovers();
    if (configured()) takeLock();
}

void FhirSender::takeLock() {
    if (!lock_.held() && !lock_.tryAcquire()) {
        if (!lockTimer_.isActive()) {
            qCWarning(lcFhir, "another program is sending the referrals in %s; this one only queues",
                      qPrintable(outbox_.directory()));
            setStatus({SendStatus::State::Refused,
                       {},
                       QStringLiteral("not sending: another program sends from ") + outbox_.directory(),
                       outbox_.count()});
            lockTimer_.start(2000);
        }
        return;
    }
    lockTimer_.stop();
    if (watcher_.directories().isEmpty()) watcher_.addPath(outbox_.directory());
    if (!current_ && !retryTimer_.isActive()) sendNext();
}

QString FhirSender::send(const hl7::Outbox::Build& build, const QString& controlId) {
    QByteArray bundle;
    hl7::Outbox::Entry entry;
    entry.controlId =
        outbox_.add([&](const QString& id) { return bundle = build(id); }, QDateTime::currentDateTimeUtc(), controlId);
    entry.patientId = bundleIds(bundle).second;
    report(ReferralEvent::Kind::Queued, entry);
    if (lock_.held()) {
        // A new referral ends the wait: the server may be back.
        if (!current_ && !holding()) {
            retryTimer_.stop();
            sendNext();
        }
    } else if (lockTimer_.isActive()) {  // another program sends this outbox
        setStatus({SendStatus::State::Refused, {}, status_.reason, outbox_.count()});
    }
    return entry.controlId;
}

void FhirSender::sendNext() {
    if (current_ || !configured() || !lock_.held()) return;
    std::optional<hl7::Outbox::Entry> head = outbox_.head();
    if (!head) {
        if (status_.state == SendStatus::State::Retrying || status_.state == SendStatus::State::NotSent)
            setStatus({SendStatus::State::Idle, {}, {}, 0});
        return;
    }
    if (head->held) return setStatus({SendStatus::State::Held, head->controlId, head->heldReason, outbox_.count()});
    current_ = std::move(head);
    tokenRenewed_ = false;
    setStatus({SendStatus::State::Sending, current_->controlId, {}, outbox_.count()});
    if (smart_ && smart_->current().isEmpty()) return smart_->fetch();
    post();
}

void FhirSender::post() {
    if (!current_ || reply_) return;
    QNetworkRequest request(config_.baseUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/fhir+json; charset=utf-8"));
    request.setRawHeader("Accept", "application/fhir+json");
    request.setRawHeader("Prefer", "return=minimal");
    if (config_.baseUrl.scheme() == u"https") request.setSslConfiguration(tls_);
    request.setTransferTimeout(int(timing_.requestTimeout.count()));
    try {
        if (config_.auth == Auth::Bearer) bearer_ = readTokenFile(config_.tokenFile);  // it may have been renewed
    } catch (const Error& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    const QByteArray token = smart_ ? smart_->current() : bearer_;
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
    tlsError_.clear();
    reply_ = network_.post(request, current_->message);
    connect(reply_, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        QStringList texts;
        for (const QSslError& e : errors) texts << e.errorString();
        tlsError_ = QStringLiteral("the server's certificate is not trusted: ") + texts.join(QStringLiteral("; "));
    });
    connect(reply_, &QNetworkReply::finished, this, &FhirSender::onFinished);
    report(ReferralEvent::Kind::Sent, *current_);
}

void FhirSender::onFinished() {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->deleteLater();
    if (!current_) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString networkError = reply->errorString();
    if (reply->error() == QNetworkReply::OperationCanceledError)
        networkError = QStringLiteral("no answer within %1 s").arg(double(timing_.requestTimeout.count()) / 1000.0);
    // A cut answer has a status but no whole body: not delivered.
    const bool cut = status != 0 && reply->error() != QNetworkReply::NoError && status < 300;
    if (!tlsError_.isEmpty()) return fail(tlsError_);
    act(readServerAnswer(cut ? 0 : status, networkError, reply->readAll(), reply->rawHeader("Retry-After"),
                         QDateTime::currentDateTimeUtc()));
}

void FhirSender::act(const ServerAnswer& answer) {
    using K = ServerAnswer::Kind;
    switch (answer.kind) {
        case K::Delivered:
            return delivered(answer.resourceIds);
        case K::Hold:
            return hold(answer.reason);
        case K::Unauthorised:
            if (smart_ && !tokenRenewed_) {
                qCInfo(lcFhir, "referral %s: the token was refused; asking for a new one",
                       qPrintable(current_->controlId));
                tokenRenewed_ = true;
                smart_->forget();
                return smart_->fetch();
            }
            return fail(QStringLiteral("not authorised: ") + answer.reason);
        case K::Retry:
            return fail(answer.reason, answer.retryAfter);
    }
}

void FhirSender::delivered(const QStringList& ids) {
    const hl7::Outbox::Entry entry = *current_;
    try {
        outbox_.remove(entry);
    } catch (const Error& e) {
        return fail(QString::fromStdString(e.what()));
    }
    finishAttempt();
    failures_ = 0;
    setStatus({SendStatus::State::Acknowledged, entry.controlId, {}, outbox_.count()});
    report(ReferralEvent::Kind::Acknowledged, entry, ids.join(QStringLiteral(", ")));
    Q_EMIT acknowledged(entry.controlId);
    sendNext();
}

void FhirSender::fail(const QString& reason, std::optional<std::chrono::seconds> retryAfter) {
    if (!current_) return;
    const hl7::Outbox::Entry entry = *current_;
    const bool untrusted = !tlsError_.isEmpty();
    finishAttempt();
    ++failures_;
    std::chrono::milliseconds pause = hl7::retryDelay(failures_, timing_.firstRetry, timing_.longestRetry);
    if (retryAfter) pause = std::max<std::chrono::milliseconds>(pause, *retryAfter);
    report(ReferralEvent::Kind::Retrying, entry,
           reason + QStringLiteral("; trying again in %1 s").arg(double(pause.count()) / 1000.0));
    if (untrusted)
        setStatus({SendStatus::State::NotSent, {}, reason, outbox_.count()});
    else
        setStatus({SendStatus::State::Retrying, {}, {}, outbox_.count()});
    retryTimer_.start(pause);
}

void FhirSender::hold(const QString& reason) {
    const hl7::Outbox::Entry entry = *current_;
    finishAttempt();
    try {
        outbox_.hold(entry, reason);
    } catch (const Error& e) {
        qCWarning(lcFhir, "%s", e.what());  // held for this run all the same
    }
    setStatus({SendStatus::State::Held, entry.controlId, reason, outbox_.count()});
    report(ReferralEvent::Kind::Held, entry, reason);
}

void FhirSender::retryHeld() {
    std::optional<hl7::Outbox::Entry> head = outbox_.head();
    if (!holding() || !head) return;
    qCInfo(lcFhir, "referral %s: the operator sends it again", qPrintable(head->controlId));
    outbox_.release(*head);
    failures_ = 0;
    setStatus({SendStatus::State::Idle, {}, {}, outbox_.count()});
    sendNext();
}

void FhirSender::discardHeld() {
    std::optional<hl7::Outbox::Entry> head = outbox_.head();
    if (!holding() || !head) return;
    const QString reason = head->held ? head->heldReason : status_.reason;
    outbox_.reject(*head, QStringLiteral("discarded by the operator; held by the server: ") + reason);
    setStatus({SendStatus::State::Discarded, head->controlId, {}, outbox_.count()});
    report(ReferralEvent::Kind::Discarded, *head, reason);
    sendNext();
}

void FhirSender::finishAttempt() {
    current_.reset();
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void FhirSender::report(ReferralEvent::Kind kind, const hl7::Outbox::Entry& entry, const QString& reason) {
    const ReferralEvent e{kind, serverText(), entry.controlId, entry.patientId, reason};
    const QByteArray what =
        (hl7::eventName(kind) + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)).toUtf8();
    if (kind == ReferralEvent::Kind::Retrying || kind == ReferralEvent::Kind::Held)
        qCWarning(lcFhir, "referral %s to %s %s", qPrintable(entry.controlId), qPrintable(e.receiver),
                  what.constData());
    else
        qCInfo(lcFhir, "referral %s to %s %s", qPrintable(entry.controlId), qPrintable(e.receiver), what.constData());
    Q_EMIT event(e);
}

void FhirSender::setStatus(SendStatus status) {
    if (status == status_) return;
    status_ = std::move(status);
    Q_EMIT statusChanged(status_);
}

}  // namespace tolvane::fhir
