// SPDX-License-Identifier: GPL-3.0-or-later
// SMART backend services: an access token from the token endpoint by the
// client_credentials grant, the client proving itself with a JWT signed by
// its private key (private_key_jwt; RS384 for an RSA key, ES384 for an EC
// P-384 key). Each assertion has a fresh jti and expires 5 minutes after
// it is made. The token is kept until shortly before it expires.
#pragma once

#include "fhir/fhir_config.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

namespace tolvane::fhir {

// The signed assertion: iss and sub the client id, aud the token URL, exp
// `now` + 5 min, jti as given. Throws tolvane::Error when the key cannot be
// read or is neither RSA nor EC P-384.
QByteArray clientAssertion(const QByteArray& privateKeyPem, const QString& clientId, const QString& audience,
                           const QDateTime& now, const QString& jti);

class SmartToken : public QObject {
    Q_OBJECT
public:
    // Reads the private key now: throws tolvane::Error when it is unusable.
    SmartToken(SmartSettings settings, QNetworkAccessManager& network, QSslConfiguration tls,
               QObject* parent = nullptr);

    // The token while it is good for at least another 30 s, else empty.
    QByteArray current() const;
    // Asks for a new one (once at a time); ready() or failed() follows.
    void fetch();
    // The server refused it: the next request needs a new one.
    void forget() { token_.clear(); }

Q_SIGNALS:
    void ready();
    void failed(const QString& reason);

private:
    void onReply();

    SmartSettings settings_;
    QByteArray key_;
    QNetworkAccessManager& network_;
    QSslConfiguration tls_;
    QPointer<QNetworkReply> reply_;
    QByteArray token_;
    QDateTime expires_;
};

}  // namespace tolvane::fhir
