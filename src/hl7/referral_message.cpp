// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/referral_message.h"

#include "hl7/er7_text.h"

#include <map>

namespace tolvane::hl7 {

namespace {
// One segment from its numbered fields (already in ER7 form); the fields
// between them stay empty.
QString segment(const char* id, const std::map<int, QString>& fields) {
    QString out = QString::fromLatin1(id);
    int next = 1;
    for (const auto& [number, text] : fields) {
        for (; next <= number; ++next) out += u'|';
        out += text;
    }
    return out + u'\r';
}
}  // namespace

QString hl7Timestamp(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return time.toString(QStringLiteral("yyyyMMddHHmmss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

QString genderCode(const QString& gender) {
    if (gender == u"Male") return QStringLiteral("M");
    if (gender == u"Female") return QStringLiteral("F");
    return QStringLiteral("U");
}

QString allergySeverityCode(const QString& severity) {
    if (severity == u"Severe") return QStringLiteral("SV");
    if (severity == u"Moderate") return QStringLiteral("MO");
    if (severity == u"Mild") return QStringLiteral("MI");
    return QStringLiteral("U");
}

QByteArray buildReferralMessage(const ReferralPatient& p, const ReferralParties& parties, const QString& controlId,
                                const QDateTime& time) {
    const QString ts = hl7Timestamp(time);
    QString m;
    // MSH-1 is the field separator itself, so MSH-n follows n - 1 of them.
    std::map<int, QString> msh{{2, QStringLiteral("^~\\&")},
                               {3, QStringLiteral("Tolvane")},
                               {4, escapeText(parties.sendingFacility)},
                               {5, escapeText(parties.receivingApplication)},
                               {6, escapeText(parties.receivingFacility)},
                               {7, ts},
                               {9, QStringLiteral("REF^I12^REF_I12")},
                               {10, escapeText(controlId)},
                               {11, QStringLiteral("P")},
                               {12, QStringLiteral("2.4")},
                               {15, QStringLiteral("AL")},
                               {16, QStringLiteral("NE")},
                               {18, QStringLiteral("UNICODE UTF-8")}};
    std::map<int, QString> shifted;
    for (auto& [number, text] : msh) shifted[number - 1] = std::move(text);
    m += segment("MSH", shifted);
    m += segment("RF1", {{1, QStringLiteral("P^Pending^HL70283")},
                         {2, QStringLiteral("S^Stat^HL70280")},
                         {3, QStringLiteral("Med^Medical^HL70281")},
                         {7, ts},
                         {10, QStringLiteral("O^Provider Ordered^HL70336")}});
    m += segment("PRD", {{1, QStringLiteral("RP^Referring Provider^HL70286")},
                         {2, escapeText(parties.providerName)},
                         {7, escapeText(parties.providerId)}});
    m += segment("PID", {{1, QStringLiteral("1")},
                         {3, escapeText(p.id)},
                         {5, escapeText(p.name)},
                         {8, genderCode(p.gender)},
                         {13, escapeText(p.phone)}});
    m += segment("AL1", {{1, QStringLiteral("1")},
                         {2, QStringLiteral("DA")},
                         {3, u'^' + escapeText(p.allergyDescription)},
                         {4, allergySeverityCode(p.allergySeverity)}});
    m += segment("OBR", {{1, QStringLiteral("1")}, {4, QStringLiteral("REF^Referral^L")}, {7, ts}});
    m += segment("OBX", {{1, QStringLiteral("1")},
                         {2, QStringLiteral("FT")},
                         {3, QStringLiteral("OBS^Observation^L")},
                         {5, escapeText(p.observation)},
                         {11, QStringLiteral("F")}});
    return m.toUtf8();
}

}  // namespace tolvane::hl7
