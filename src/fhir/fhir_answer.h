// SPDX-License-Identifier: GPL-3.0-or-later
// What the FHIR server's answer to a transaction means for the referral:
//   2xx with a transaction-response whose entries all succeeded: delivered,
//       with the server's resource ids (Patient/123, ...);
//   a network error, 5xx, 429, or a 2xx without a readable
//       transaction-response: try again later (Retry-After honoured);
//       conditional create makes the resend safe;
//   401: the token is refused (a new one is fetched once);
//   any other 4xx: held for the operator, with the OperationOutcome's
//       diagnostics as the reason.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tolvane::fhir {

struct ServerAnswer {
    enum class Kind { Delivered, Retry, Unauthorised, Hold };
    Kind kind = Kind::Retry;
    QString reason;
    QStringList resourceIds;                         // Delivered
    std::optional<std::chrono::seconds> retryAfter;  // Retry
};

// `httpStatus` 0: no HTTP answer came (`networkError` says why).
ServerAnswer readServerAnswer(int httpStatus, const QString& networkError, const QByteArray& body,
                              const QByteArray& retryAfter, const QDateTime& now);

// The diagnostics of an OperationOutcome (each issue's diagnostics, else its
// details.text), joined by "; "; empty when the body is not one.
QString outcomeText(const QByteArray& body);

// Retry-After as seconds or as an HTTP date, from `now`; nullopt when
// neither.
std::optional<std::chrono::seconds> retryAfterSeconds(const QByteArray& value, const QDateTime& now);

}  // namespace tolvane::fhir
