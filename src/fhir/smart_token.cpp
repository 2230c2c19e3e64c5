// SPDX-License-Identifier: GPL-3.0-or-later

#include "fhir/smart_token.h"

#include "common/error.h"
#include "common/logging.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QUuid>

#include <memory>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace tolvane::fhir {

namespace {
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key readKey(const QByteArray& pem) {
    // The PEM is parsed from memory with no passphrase given; any parse failure throws. The BIO is
    // freed on return.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) throw Error("[fhir] private_key: not an unencrypted PEM private key");
    return key;
}

// ES384 wants r and s side by side, 48 bytes each, not DER.
QByteArray rawEcSignature(const QByteArray& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, long(der.size())),
                                                              ECDSA_SIG_free);
    if (!sig) throw Error("cannot sign the FHIR token request: bad EC signature");
    QByteArray raw(96, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out, 48) != 48 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out + 48, 48) != 48)
        throw Error("cannot sign the FHIR token request: bad EC signature");
    return raw;
}

// Two passes: the first call, with no buffer, reports the maximum length; the second signs. The
// buffer is shrunk to the length written, since DER ECDSA signatures vary in size. SHA-384 is used
// for both RSA and EC keys.
QByteArray sign(EVP_PKEY* key, const QByteArray& input) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(input.constData());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha384(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, data, size_t(input.size())) != 1)
        throw Error("cannot sign the FHIR token request");
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                       size_t(input.size())) != 1)
        throw Error("cannot sign the FHIR token request");
    signature.resize(qsizetype(length));
    return signature;
}

// Any RSA key gives RS384; an EC key gives ES384 only on the secp384r1 group. Every other key type
// or curve throws.
QString algorithmOf(EVP_PKEY* key) {
    if (EVP_PKEY_base_id(key) == EVP_PKEY_RSA) return QStringLiteral("RS384");
    char curve[64] = {};
    size_t length = 0;
    if (EVP_PKEY_base_id(key) == EVP_PKEY_EC &&
        EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &length) == 1 &&
        QLatin1String(curve) == QLatin1String("secp384r1"))
        return QStringLiteral("ES384");
    throw Error("[fhir] private_key: neither RSA nor EC P-384 (RS384, ES384)");
}

QByteArray base64Url(const QByteArray& bytes) {
    // JWT compact form: URL-safe alphabet, no '=' padding.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
}  // namespace

// The signing input is base64url(header) '.' base64url(claims), both compact JSON. An ES384
// signature is turned from DER into raw r||s before it is appended. At now = 1000000 s, iat is
// 1000000 and exp is 1000300.
QByteArray clientAssertion(const QByteArray& pem, const QString& clientId, const QString& audience,
                           const QDateTime& now, const QString& jti) {
    const Key key = readKey(pem);
    const QString alg = algorithmOf(key.get());
    const QJsonObject header{{"alg", alg}, {"typ", "JWT"}};
    const QJsonObject claims{{"iss", clientId},
                             {"sub", clientId},
                             {"aud", audience},
                             {"jti", jti},
                             {"iat", now.toSecsSinceEpoch()},
                             {"exp", now.toSecsSinceEpoch() + 300}};
    const QByteArray input = base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                             base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    QByteArray signature = sign(key.get(), input);
    if (alg == u"ES384") signature = rawEcSignature(signature);
    return input + '.' + base64Url(signature);
}

// The key file is read once here. algorithmOf is called only so an unusable key throws at
// construction; clientAssertion works it out again on each fetch.
SmartToken::SmartToken(SmartSettings settings, QNetworkAccessManager& network, QSslConfiguration tls, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), network_(network), tls_(std::move(tls)) {
    QFile file(settings_.privateKey);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(("[fhir] private_key = " + settings_.privateKey + ": " + file.errorString()).toStdString());
    key_ = file.readAll();
    algorithmOf(readKey(key_).get());
}

QByteArray SmartToken::current() const {
    // secsTo turns negative once expires_ has passed, so an expired token returns empty too, as
    // does one with under 30 s left.
    if (token_.isEmpty() || QDateTime::currentDateTimeUtc().secsTo(expires_) < 30) return {};
    return token_;
}

void SmartToken::fetch() {
    // reply_ is non-null while a request is out, so repeated calls share one request. QPointer
    // nulls it if the reply is destroyed.
    if (reply_) return;
    const QString tokenUrl = settings_.tokenUrl.toString();
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("client_credentials"));
    form.addQueryItem(QStringLiteral("scope"), settings_.scope);
    form.addQueryItem(QStringLiteral("client_assertion_type"),
                      QStringLiteral("urn:ietf:params:oauth:client-assertion-type:jwt-bearer"));
    // aud is the token URL text, and each fetch signs a fresh assertion with a new random jti.
    const QByteArray assertion = clientAssertion(key_, settings_.clientId, tokenUrl, QDateTime::currentDateTimeUtc(),
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The assertion contains only base64url characters and dots, so Latin-1 conversion is exact.
    form.addQueryItem(QStringLiteral("client_assertion"), QString::fromLatin1(assertion));
    QNetworkRequest request(settings_.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    if (settings_.tokenUrl.scheme() == u"https") request.setSslConfiguration(tls_);
    // A stalled request is aborted after 30 s and still ends in finished, so onReply runs.
    request.setTransferTimeout(30000);
    reply_ = network_.post(request, form.toString(QUrl::FullyEncoded).toLatin1());
    connect(reply_, &QNetworkReply::finished, this, &SmartToken::onReply);
}

void SmartToken::onReply() {
    // reply_ is cleared first so a slot on ready() or failed() can call fetch() again. deleteLater
    // keeps the reply readable until control returns to the event loop.
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->deleteLater();
    // Status 0 means no HTTP response came, as on a network error or timeout; the reason then
    // comes from errorString.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    const QString token = answer["access_token"].toString();
    // Any non-200 status or a missing access_token is a failure, and token_ and expires_ keep
    // their old values.
    if (status != 200 || token.isEmpty()) {
        QString why = status == 0 ? reply->errorString() : QStringLiteral("HTTP %1").arg(status);
        if (answer.contains("error"))
            why += QStringLiteral(": ") + answer["error"].toString() + u' ' + answer["error_description"].toString();
        qCWarning(lcFhir, "no access token from %s: %s", qPrintable(settings_.tokenUrl.toString()), qPrintable(why));
        Q_EMIT failed(QStringLiteral("no access token: ") + why.trimmed());
        return;
    }
    token_ = token.toUtf8();
    // A missing expires_in is taken as 300 s.
    expires_ = QDateTime::currentDateTimeUtc().addSecs(answer["expires_in"].toInteger(300));
    qCInfo(lcFhir, "access token from %s, good for %lld s", qPrintable(settings_.tokenUrl.toString()),
           answer["expires_in"].toInteger(300));
    Q_EMIT ready();
}

}  // namespace tolvane::fhir
