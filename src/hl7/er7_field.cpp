// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/er7_field.h"

#include "common/error.h"
#include "common/logging.h"

namespace tolvane::hl7 {

namespace {
// How many UTF-16 units from `i` make one unit of escaping and cutting: CR
// LF (one line break), a surrogate pair, or one.
qsizetype unitLength(QStringView text, qsizetype i) {
    if (i + 1 >= text.size()) return 1;
    if (text[i] == u'\r' && text[i + 1] == u'\n') return 2;
    if (text[i].isHighSurrogate() && text[i + 1].isLowSurrogate()) return 2;
    return 1;
}
}  // namespace

QByteArray encodeField(QStringView text, qsizetype maxBytes, CharsetEncoder& encoder, const QString& field,
                       LineBreaks breaks) {
    QByteArray out;
    qsizetype total = 0;  // the whole text's length, for the log
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = unitLength(text, i);
        const std::optional<QByteArray> bytes = encoder.encode(escapeText(text.mid(i, n), breaks));
        if (!bytes)
            throw Error(QStringLiteral("cannot send the referral: %1 holds \"%2\", which %3 cannot hold")
                            .arg(field, text.mid(i, n).toString(), charsetCode(encoder.charset()))
                            .toStdString());
        // Nothing after the first unit that does not fit: the field holds
        // the text's beginning, never a text with a hole.
        if (total == out.size() && total + bytes->size() <= maxBytes) out += *bytes;
        total += bytes->size();
        i += n;
    }
    if (total > maxBytes)
        qCInfo(lcHl7, "%s is %lld bytes escaped, cut to v2.4's maximum of %lld", qPrintable(field), qlonglong(total),
               qlonglong(maxBytes));
    return out;
}

}  // namespace tolvane::hl7
