// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/ack.h"

#include "hl7/er7_reader.h"

namespace tolvane::hl7 {

namespace {
// The text an ERR segment gives: v2.5's ERR-8 user message, ERR-3's text
// or code, or v2.4's ERR-1 error code (its fourth component, a CE).
QString errText(const Er7Reader& r, int nth) {
    // Candidates in order: ERR-8.1, ERR-3.2, ERR-3.1, ERR-1.4.2, ERR-1.4.1 of the nth ERR; the
    // first non-empty one wins.
    for (const QString& t :
         {r.component(QStringLiteral("ERR"), 8, 1, nth), r.component(QStringLiteral("ERR"), 3, 2, nth),
          r.component(QStringLiteral("ERR"), 3, 1, nth), r.subcomponent(QStringLiteral("ERR"), 1, 4, 2, nth),
          r.subcomponent(QStringLiteral("ERR"), 1, 4, 1, nth)})
        if (!t.isEmpty()) return t;
    return {};
}
}  // namespace

std::optional<Ack> parseAck(const QByteArray& message) {
    const std::optional<Er7Reader> r = Er7Reader::parse(message);
    if (!r || !r->segmentIds().contains(QStringLiteral("MSA"))) return std::nullopt;
    const QString msa = QStringLiteral("MSA");
    Ack ack;
    // Trimming and upper-casing let " aa" count as AA.
    ack.code = r->component(msa, 1, 1).trimmed().toUpper();
    if (ack.code == u"AA" || ack.code == u"CA")
        ack.outcome = Ack::Outcome::Accepted;
    else if (ack.code == u"AE" || ack.code == u"CE")
        ack.outcome = Ack::Outcome::Error;
    else if (ack.code == u"AR" || ack.code == u"CR")
        ack.outcome = Ack::Outcome::Rejected;
    else
        return std::nullopt;
    // Only CA, CE and CR start with 'C'.
    ack.commit = ack.code.startsWith(u'C');
    ack.controlId = r->component(msa, 2, 1).trimmed();
    // MSA-3 is unescaped with the message's own delimiters.
    ack.reason = unescapeText(r->field(msa, 3), r->delimiters());
    const qsizetype errs = r->segmentIds().count(QStringLiteral("ERR"));
    // The loop stops at the first ERR segment that yields text.
    for (int i = 0; ack.reason.isEmpty() && i < errs; ++i) ack.reason = errText(*r, i);
    return ack;
}

}  // namespace tolvane::hl7
