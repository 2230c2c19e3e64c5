// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/code_tables.h"

#include "common/error.h"

#include <QRegularExpression>

namespace tolvane::hl7 {

QString parsePriority(const QString& text) {
    // Trimmed and lower-cased, so " STAT " and "s" both give "S".
    const QString t = text.trimmed().toLower();
    // Empty gives S, the same as the key table's default for priority.
    if (t.isEmpty() || t == u"s" || t == u"stat") return QStringLiteral("S");
    if (t == u"a" || t == u"asap") return QStringLiteral("A");
    if (t == u"r" || t == u"routine") return QStringLiteral("R");
    // The text lists what is accepted; the key table's check shows it as the reason a value is
    // refused.
    throw Error("not S, A or R (table 0280), nor stat, asap or routine");
}

QString parseIdType(const QString& text) {
    // v2.4's table 0203.
    static const QStringList kCodes{
        QStringLiteral("AM"),  QStringLiteral("AN"),   QStringLiteral("BR"),  QStringLiteral("DI"),
        QStringLiteral("DL"),  QStringLiteral("DN"),   QStringLiteral("DR"),  QStringLiteral("DS"),
        QStringLiteral("EI"),  QStringLiteral("EN"),   QStringLiteral("FI"),  QStringLiteral("GI"),
        QStringLiteral("GN"),  QStringLiteral("HC"),   QStringLiteral("JHN"), QStringLiteral("LN"),
        QStringLiteral("LR"),  QStringLiteral("MA"),   QStringLiteral("MC"),  QStringLiteral("MCN"),
        QStringLiteral("MR"),  QStringLiteral("MS"),   QStringLiteral("NE"),  QStringLiteral("NH"),
        QStringLiteral("NI"),  QStringLiteral("NPI"),  QStringLiteral("PEN"), QStringLiteral("PI"),
        QStringLiteral("PN"),  QStringLiteral("PRN"),  QStringLiteral("PT"),  QStringLiteral("RR"),
        QStringLiteral("RRI"), QStringLiteral("SL"),   QStringLiteral("SR"),  QStringLiteral("SS"),
        QStringLiteral("U"),   QStringLiteral("UPIN"), QStringLiteral("VN"),  QStringLiteral("VS"),
        QStringLiteral("WC"),  QStringLiteral("WCN"),  QStringLiteral("XX")};
    // NN and exactly three uppercase letters: "NNUSA" passes, "nnusa" and "NNUS" do not; the
    // letters are not checked against any country list.
    static const QRegularExpression national(QStringLiteral("^NN[A-Z]{3}$"));  // NNxxx, xxx of ISO 3166
    // Only trimmed, never case-folded: "mr" is refused while "MR" is returned as given.
    const QString code = text.trimmed();
    // Empty becomes MR, the key's default in hl7Keys.
    if (code.isEmpty()) return QStringLiteral("MR");
    if (kCodes.contains(code) || national.match(code).hasMatch()) return code;
    throw Error("not a code of table 0203 (MR, PI, PT, NI, NNxxx, ...)");
}

}  // namespace tolvane::hl7
