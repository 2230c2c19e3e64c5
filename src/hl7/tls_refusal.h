// SPDX-License-Identifier: GPL-3.0-or-later
// Why a TLS receiver was sent nothing, in the operator's words: its
// certificate is not trusted, it names another host, or the receiver asks
// for our certificate and has none or refuses ours.
#pragma once

#include <QList>
#include <QSslError>
#include <QString>

namespace tolvane::hl7 {

// From the certificate errors of the handshake: "the receiver's
// certificate is for another host name than HOST" when that is all that is
// wrong, else "the receiver's certificate is not trusted: WHY".
QString untrustedReceiverReason(const QList<QSslError>& errors, const QString& host);

// From the socket's error text when the receiver ended the handshake with
// an alert about our certificate: "the receiver asks for our certificate,
// and none is configured (client_certificate, client_key)" or "the
// receiver does not accept our certificate: WHY". Empty for any other
// error.
QString clientCertificateRefusal(const QString& socketError, bool haveClientCertificate);

}  // namespace tolvane::hl7
