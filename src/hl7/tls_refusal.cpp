// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/tls_refusal.h"

#include <QStringList>

namespace tolvane::hl7 {

QString untrustedReceiverReason(const QList<QSslError>& errors, const QString& host) {
    QStringList texts;
    // onlyHost starts false for an empty list, so no errors at all gives the "not trusted" text.
    // One HostNameMismatch gives the host-name text. HostNameMismatch together with any other
    // error lists every error string, joined by "; ".
    bool onlyHost = !errors.isEmpty();
    for (const QSslError& e : errors) {
        texts << e.errorString();
        onlyHost = onlyHost && e.error() == QSslError::HostNameMismatch;
    }
    if (onlyHost) return QStringLiteral("the receiver's certificate is for another host name than ") + host;
    return QStringLiteral("the receiver's certificate is not trusted: ") + texts.join(QStringLiteral("; "));
}

QString clientCertificateRefusal(const QString& socketError, bool haveClientCertificate) {
    // OpenSSL's names of the alerts a server sends about the client's
    // certificate (TLS 1.3 "certificate required"; TLS 1.2 servers answer
    // a missing one with "handshake failure").
    static const char* const kAboutOurs[] = {"certificate required", "bad certificate",         "unknown ca",
                                             "certificate unknown",  "unsupported certificate", "certificate expired",
                                             "certificate revoked"};
    bool aboutOurs = false;
    // Any alert name found anywhere in the socket's text, in any case, marks the error as about
    // our certificate.
    for (const char* alert : kAboutOurs)
        aboutOurs = aboutOurs || socketError.contains(QLatin1String(alert), Qt::CaseInsensitive);
    // A bare "handshake failure" counts only when we have no certificate, since that is how a TLS
    // 1.2 server turns away a missing one. With a certificate configured it gives an empty result.
    if (!haveClientCertificate &&
        (aboutOurs || socketError.contains(QLatin1String("handshake failure"), Qt::CaseInsensitive)))
        return QStringLiteral(
            "the receiver asks for our certificate, and none is configured (client_certificate, client_key)");
    if (aboutOurs) return QStringLiteral("the receiver does not accept our certificate: ") + socketError;
    // Empty tells the caller the error is not about our certificate.
    return {};
}

}  // namespace tolvane::hl7
