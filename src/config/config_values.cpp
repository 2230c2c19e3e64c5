// SPDX-License-Identifier: GPL-3.0-or-later

#include "config/config_values.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace tolvane::config {

std::optional<bool> parseBool(QStringView text) {
    const QString t = text.trimmed().toString().toLower();
    if (t == u"true" || t == u"yes" || t == u"on" || t == u"1") return true;
    if (t == u"false" || t == u"no" || t == u"off" || t == u"0") return false;
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> parseDuration(QStringView text) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})\\s*(ms|s|min|h)?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const qint64 n = m.captured(1).toLongLong();
    const QString unit = m.captured(2);
    if (unit == u"ms") return std::chrono::milliseconds(n);
    if (unit == u"min") return std::chrono::minutes(n);
    if (unit == u"h") return std::chrono::hours(n);
    return std::chrono::seconds(n);
}

std::optional<HostPort> parseHostPort(QStringView text) {
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^\\s:\\[\\]/,]+)):([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int port = m.captured(3).toInt();
    if (port < 1 || port > 65535) return std::nullopt;
    return HostPort{m.hasCaptured(1) ? m.captured(1) : m.captured(2), std::uint16_t(port)};
}

std::optional<QStringList> parseList(QStringView text) {
    QStringList items;
    for (QStringView item : text.split(u',')) {
        item = item.trimmed();
        if (item.isEmpty()) return std::nullopt;
        items << item.toString();
    }
    return items;
}

int editDistance(QStringView a, QStringView b) {
    // Optimal string alignment: a swap of two neighbours ("tsl") is one edit.
    const qsizetype n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (qsizetype i = 0; i <= n; ++i) d[i][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j) d[0][j] = int(j);
    for (qsizetype i = 1; i <= n; ++i)
        for (qsizetype j = 1; j <= m; ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

QString nearest(QStringView word, const QStringList& candidates) {
    // A slip is at most two edits, and fewer than half the word.
    const int limit = std::min<int>(2, std::max<int>(1, int(word.size()) / 2));
    QString best;
    int bestDistance = limit + 1;
    for (const QString& c : candidates) {
        const int d = editDistance(word, c);
        if (d < bestDistance) best = c, bestDistance = d;
    }
    return best;
}

}  // namespace tolvane::config
