// SPDX-License-Identifier: GPL-3.0-or-later

#include "fhir/fhir_answer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace tolvane::fhir {

namespace {
// The ids the server gave, or a reason why the body is no successful
// transaction-response.
std::optional<QStringList> createdIds(const QByteArray& body, QString& why) {
    // A body that is not a JSON object gives an empty object, so it fails the check below like any
    // other non-transaction answer.
    const QJsonObject b = QJsonDocument::fromJson(body).object();
    if (b["resourceType"].toString() != u"Bundle" || b["type"].toString() != u"transaction-response") {
        why = QStringLiteral("the server's answer is not a transaction-response");
        return std::nullopt;
    }
    QStringList ids;
    // An empty or missing entry array gives an empty id list, which still counts as delivered.
    for (const QJsonValue& e : b["entry"].toArray()) {
        const QJsonObject response = e["response"].toObject();
        // An entry without a response has an empty status, so it fails here too. Success means any
        // status text starting with '2', such as "201 Created".
        if (!response["status"].toString().startsWith(u'2')) {
            why = QStringLiteral("an entry failed: ") + response["status"].toString();
            return std::nullopt;
        }
        QString location = response["location"].toString();
        // The version is cut from the location, so "Patient/123/_history/1" gives "Patient/123".
        // Without "/_history", indexOf gives -1 and left(-1) keeps the whole text. Entries without
        // a location add no id.
        location = location.left(location.indexOf(QStringLiteral("/_history")));
        if (!location.isEmpty()) ids << location;
    }
    return ids;
}
}  // namespace

QString outcomeText(const QByteArray& body) {
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    if (o["resourceType"].toString() != u"OperationOutcome") return {};
    QStringList texts;
    for (const QJsonValue& issue : o["issue"].toArray()) {
        QString text = issue["diagnostics"].toString();
        // Each issue gives its diagnostics, else its details.text, else its code. Issues with none
        // of these are left out.
        if (text.isEmpty()) text = issue["details"]["text"].toString();
        if (text.isEmpty()) text = issue["code"].toString();
        if (!text.isEmpty()) texts << text;
    }
    return texts.join(QStringLiteral("; "));
}

std::optional<std::chrono::seconds> retryAfterSeconds(const QByteArray& value, const QDateTime& now) {
    bool number = false;
    const qint64 seconds = value.trimmed().toLongLong(&number);
    // A negative number of seconds counts as no usable value rather than as zero.
    if (number) return seconds >= 0 ? std::optional(std::chrono::seconds(seconds)) : std::nullopt;
    // IMF-fixdate, the form HTTP/1.1 requires of senders.
    const QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(value.trimmed()).chopped(4),
                                                   QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    // The text is parsed with its last four characters removed. It counts only when it really
    // ended in " GMT" and the rest parsed as a date.
    if (!value.trimmed().endsWith(" GMT") || !when.isValid()) return std::nullopt;
    QDateTime utc = when;
    // The parsed fields are GMT, so the spec is set to UTC without shifting the clock time. A date
    // already past gives 0 seconds.
    utc.setTimeSpec(Qt::UTC);
    return std::chrono::seconds(std::max<qint64>(0, now.secsTo(utc)));
}

ServerAnswer readServerAnswer(int status, const QString& networkError, const QByteArray& body,
                              const QByteArray& retryAfter, const QDateTime& now) {
    using K = ServerAnswer::Kind;
    const QString outcome = outcomeText(body);
    // An OperationOutcome's text follows the status code: a 503 whose outcome says "down" reads
    // "HTTP 503: down".
    const QString detail = outcome.isEmpty() ? QString() : QStringLiteral(": ") + outcome;
    if (status == 0) return {K::Retry, networkError, {}, {}};
    if (status >= 200 && status < 300) {
        QString why;
        // A 2xx counts as delivered only when the body is a transaction-response whose entries all
        // succeeded. Otherwise it is retried, with the reason from createdIds.
        if (const auto ids = createdIds(body, why)) return {K::Delivered, {}, *ids, {}};
        return {K::Retry, why, {}, {}};
    }
    const QString code = QStringLiteral("HTTP %1").arg(status);
    // Retry-After is read only for 429 and 5xx. Other answers leave retryAfter empty.
    if (status == 429 || status >= 500) return {K::Retry, code + detail, {}, retryAfterSeconds(retryAfter, now)};
    if (status == 401) return {K::Unauthorised, code + detail, {}, {}};
    // For a held Bundle the server's own diagnostics are the whole reason. The bare "HTTP 4xx" is
    // used only when there are none.
    if (status >= 400) return {K::Hold, outcome.isEmpty() ? code : outcome, {}, {}};
    // What is left here is 1xx and 3xx, which are retried.
    return {K::Retry, code + QStringLiteral(" is not an answer to a transaction"), {}, {}};
}

}  // namespace tolvane::fhir
