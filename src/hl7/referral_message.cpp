// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/referral_message.h"

#include "common/logging.h"
#include "hl7/er7_text.h"

#include <map>

namespace tolvane::hl7 {

namespace {
// One segment from its numbered fields (already in ER7 form); the fields
// between them stay empty.
QString segment(const char* id, const std::map<int, QString>& fields) {
    // next is the number of the next '|' to write; the inner loop writes separators until exactly
    // `number` of them precede the text, so skipped fields stay empty and trailing ones are not
    // written. Example: "PID" with {{1,"A"},{3,"B"}} gives "PID|A||B\r".
    QString out = QString::fromLatin1(id);
    int next = 1;
    for (const auto& [number, text] : fields) {
        for (; next <= number; ++next) out += u'|';
        out += text;
    }
    return out + u'\r';
}
}  // namespace

// offsetFromUtc() is in seconds; the date and time are written in the time's own zone, followed by
// that zone's offset.
QString hl7Timestamp(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    // The sign is written on its own and the digits come from the absolute value. Example:
    // UTC-05:30 is -19800 s, which is 330 minutes, so the suffix is "-0530". UTC gives "+0000".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return time.toString(QStringLiteral("yyyyMMddHHmmss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

// The comparison is exact and case-sensitive, so "male" or an emptied "-" field gives U.
QString genderCode(const QString& gender) {
    if (gender == u"Male") return QStringLiteral("M");
    if (gender == u"Female") return QStringLiteral("F");
    return QStringLiteral("U");
}

// The comparison is exact and case-sensitive; an empty or unknown severity gives U.
QString allergySeverityCode(const QString& severity) {
    if (severity == u"Severe") return QStringLiteral("SV");
    if (severity == u"Moderate") return QStringLiteral("MO");
    if (severity == u"Mild") return QStringLiteral("MI");
    return QStringLiteral("U");
}

namespace {
// A text as a non-text-type field: a line break becomes a space, and a text
// longer than the field's v2.4 maximum is cut there (noted in the log).
QString fieldText(const QString& text, qsizetype maxLength, const char* field, LineBreaks breaks = LineBreaks::Space) {
    // Lengths are QString sizes, which count UTF-16 code units, and they are measured before
    // escapeText runs.
    QString t = text;
    if (t.size() > maxLength) {
        qCInfo(lcHl7, "%s is %lld characters, cut to v2.4's maximum of %lld", field, qlonglong(t.size()),
               qlonglong(maxLength));
        // When the cut lands after a high surrogate, the chop leaves maxLength - 1 units.
        t.truncate(maxLength);
        // Never half a surrogate pair.
        if (!t.isEmpty() && t.back().isHighSurrogate()) t.chop(1);
    }
    // Escaping comes after the cut, so the cut can never split an escape sequence.
    return escapeText(t, breaks);
}
}  // namespace

// Only these exact codes have a text; any other configured code keeps its place in RF1-2.1, with
// an empty RF1-2.2.
QString priorityText(const QString& code) {
    if (code == u"S") return QStringLiteral("Stat");
    if (code == u"A") return QStringLiteral("ASAP");
    if (code == u"R") return QStringLiteral("Routine");
    return {};
}

// " - " also counts as cleared because the text is trimmed before the comparison. Any other text
// comes back untrimmed.
QString dashAsEmpty(const QString& text) { return text.trimmed() == u"-" ? QString() : text; }

// The ID is checked before the name, so only the first problem is reported. Text made only of
// whitespace counts as missing.
QString referralProblem(const Patient& p) {
    if (dashAsEmpty(p.id).trimmed().isEmpty()) return QStringLiteral("cannot send the referral: the patient has no ID");
    if (dashAsEmpty(p.name).trimmed().isEmpty())
        return QStringLiteral("cannot send the referral: the patient has no name");
    return {};
}

QByteArray buildReferralMessage(const Patient& patient, const ReferralParties& parties, const QString& controlId,
                                const QDateTime& time) {
    // The window's cleared fields read "-": no value, not data.
    Patient p = patient;
    for (QString* t : {&p.name, &p.gender, &p.id, &p.phone, &p.observation, &p.allergyDescription, &p.allergySeverity})
        *t = dashAsEmpty(*t);
    const QString ts = hl7Timestamp(time);
    // Only an empty priority falls back to "S"; a priority made of whitespace is sent as it is.
    const QString priority = parties.priority.isEmpty() ? QStringLiteral("S") : parties.priority;
    const QString idType = parties.patientIdType.isEmpty() ? QStringLiteral("MR") : parties.patientIdType;
    QString m;
    // MSH-1 is the field separator itself, so MSH-n follows n - 1 of them.
    std::map<int, QString> msh{{2, QStringLiteral("^~\\&")},
                               {3, QStringLiteral("Tolvane")},
                               {4, fieldText(parties.sendingFacility, 180, "MSH-4")},
                               {5, fieldText(parties.receivingApplication, 180, "MSH-5")},
                               {6, fieldText(parties.receivingFacility, 180, "MSH-6")},
                               {7, ts},
                               {9, QStringLiteral("REF^I12^REF_I12")},
                               {10, escapeText(controlId)},
                               {11, QStringLiteral("P")},
                               {12, QStringLiteral("2.4")},
                               {15, QStringLiteral("AL")},
                               {16, QStringLiteral("NE")},
                               {18, QStringLiteral("UNICODE UTF-8")}};
    // Example: MSH-3 "Tolvane" becomes key 2 and gets two separators, giving "MSH|^~\&|Tolvane".
    // MSH-2's encoding characters and the other constants go in unescaped.
    std::map<int, QString> shifted;
    for (auto& [number, text] : msh) shifted[number - 1] = std::move(text);
    m += segment("MSH", shifted);
    // RF1-6: the control id is unique and stored with the message, so every
    // resend names the referral alike; the station's name is its namespace.
    const QString station = fieldText(parties.station, 30 - controlId.size() - 1, "RF1-6.2");
    m += segment("RF1",
                 {{1, QStringLiteral("P^Pending^HL70283")},
                  {2, fieldText(priority, 20, "RF1-2.1") + u'^' + priorityText(priority) + QStringLiteral("^HL70280")},
                  {3, QStringLiteral("Med^Medical^HL70281")},
                  {6, escapeText(controlId) + u'^' + station},
                  {7, ts},
                  {10, QStringLiteral("O^Provider Ordered^HL70336")}});
    m += segment("PRD", {{1, QStringLiteral("RP^Referring Provider^HL70286")},
                         {2, fieldText(parties.providerName, 250, "PRD-2")},
                         {7, fieldText(parties.providerId, 100, "PRD-7")}});
    // PID-3 (CX): ID ^ ^ ^ assigning authority ^ identifier type.
    const QString authority = fieldText(parties.patientIdAuthority, 50, "PID-3.4");
    const QString type = fieldText(idType, 5, "PID-3.5");
    // PID-3 shares 250 characters between its parts: the id gets what the escaped authority, the
    // escaped type and the four '^' leave. Example: a 10-character authority and "MR" leave the id
    // 234.
    const QString id = fieldText(p.id, 250 - authority.size() - type.size() - 4, "PID-3.1");
    m += segment("PID", {{1, QStringLiteral("1")},
                         {3, id + QStringLiteral("^^^") + authority + u'^' + type},
                         {5, fieldText(p.name, 250, "PID-5")},
                         {8, genderCode(p.gender)},
                         {13, fieldText(p.phone, 250, "PID-13")}});
    m += segment("AL1", {{1, QStringLiteral("1")},
                         {2, QStringLiteral("DA")},
                         {3, u'^' + fieldText(p.allergyDescription, 249, "AL1-3")},
                         {4, allergySeverityCode(p.allergySeverity)}});
    m += segment("OBR", {{1, QStringLiteral("1")}, {4, QStringLiteral("REF^Referral^L")}, {7, ts}});
    m += segment("OBX", {{1, QStringLiteral("1")},
                         {2, QStringLiteral("FT")},
                         {3, QStringLiteral("OBS^Observation^L")},
                         {5, fieldText(p.observation, 65536, "OBX-5", LineBreaks::Keep)},
                         {11, QStringLiteral("F")}});
    // UTF-8 matches the character set that MSH-18 declares.
    return m.toUtf8();
}

}  // namespace tolvane::hl7
