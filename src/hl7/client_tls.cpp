// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/client_tls.h"

#include "common/error.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace tolvane::hl7 {

namespace {
[[noreturn]] void badFile(const QString& group, const char* key, const QString& path, const char* what) {
    throw Error(
        QStringLiteral("[%1] %2 = %3: %4").arg(group, QLatin1String(key), path, QLatin1String(what)).toStdString());
}
}  // namespace

QSslConfiguration clientTlsConfiguration(const QString& group, const TlsSettings& tls) {
    // Checked first, so a host without a TLS backend gets one clear error naming the group instead
    // of failures on each connection.
    if (!QSslSocket::supportsSsl())
        throw Error(
            QStringLiteral("[%1] asks for TLS, but Qt has no TLS library (OpenSSL) at hand").arg(group).toStdString());
    // Starts from Qt's defaults, whose CA certificates are the system's; a ca_file below replaces
    // that list rather than adding to it.
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setProtocol(QSsl::TlsV1_2OrLater);
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!tls.caFile.isEmpty()) {
        if (!QFile::exists(tls.caFile)) badFile(group, "ca_file", tls.caFile, "no such file");
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(tls.caFile, QSsl::Pem);
        if (cas.isEmpty()) badFile(group, "ca_file", tls.caFile, "holds no PEM certificate");
        c.setCaCertificates(cas);
    }
    // Naming exactly one of the two is refused; naming neither means no client certificate is
    // offered.
    if (tls.clientCertificate.isEmpty() != tls.clientKey.isEmpty())
        throw Error(QStringLiteral("[%1] client_certificate and client_key go together").arg(group).toStdString());
    if (!tls.clientCertificate.isEmpty()) {
        const QList<QSslCertificate> mine = QSslCertificate::fromPath(tls.clientCertificate, QSsl::Pem);
        if (mine.isEmpty()) badFile(group, "client_certificate", tls.clientCertificate, "holds no PEM certificate");
        QFile keyFile(tls.clientKey);
        if (!keyFile.open(QIODevice::ReadOnly)) badFile(group, "client_key", tls.clientKey, "cannot be read");
        const QByteArray pem = keyFile.readAll();
        QSslKey key;
        // Tries RSA, then EC, then DSA; once a key loads, the remaining tries are skipped. No
        // passphrase is given, so an encrypted key loads under none of them and ends in the error
        // below.
        for (const QSsl::KeyAlgorithm a : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa})
            if (key.isNull()) key = QSslKey(pem, a, QSsl::Pem);
        if (key.isNull()) badFile(group, "client_key", tls.clientKey, "holds no unencrypted PEM private key");
        // Only the file's first certificate becomes the local certificate.
        c.setLocalCertificate(mine.front());
        c.setPrivateKey(key);
    }
    return c;
}

}  // namespace tolvane::hl7
