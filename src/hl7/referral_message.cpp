// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/referral_message.h"

#include "common/error.h"
#include "hl7/er7_field.h"
#include "hl7/er7_text.h"

#include <map>

namespace tolvane::hl7 {

namespace {
// One segment from its numbered fields (already in the message's bytes);
// the fields between them stay empty.
QByteArray segment(const char* id, const std::map<int, QByteArray>& fields) {
    QByteArray out(id);
    int next = 1;
    for (const auto& [number, bytes] : fields) {
        for (; next <= number; ++next) out += '|';
        out += bytes;
    }
    return out + '\r';
}

// v2.4's maxima of the configured texts, in bytes once escaped and encoded.
struct PartyField {
    const char* key;
    QString ReferralParties::*text;
    qsizetype max;
};
constexpr qsizetype kControlIdLength = 20;                    // Outbox::controlId
constexpr qsizetype kStationMax = 30 - kControlIdLength - 1;  // RF1-6 (EI): CONTROLID^STATION
constexpr qsizetype kAuthorityMax = 50;                       // PID-3.4
constexpr PartyField kPartyFields[] = {
    {"sending_facility", &ReferralParties::sendingFacility, 180},
    {"receiving_application", &ReferralParties::receivingApplication, 180},
    {"receiving_facility", &ReferralParties::receivingFacility, 180},
    {"referring_provider_id", &ReferralParties::providerId, 100},
    {"referring_provider_name", &ReferralParties::providerName, 250},
    {"patient_id_authority", &ReferralParties::patientIdAuthority, kAuthorityMax},
    {"patient_id_type", &ReferralParties::patientIdType, 5},
    {"station", &ReferralParties::station, kStationMax},
};
}  // namespace

std::optional<PartyProblem> partiesProblem(const ReferralParties& parties) {
    CharsetEncoder encoder(parties.charset);
    for (const PartyField& f : kPartyFields) {
        const QString& text = parties.*f.text;
        const std::optional<QByteArray> bytes = encoder.encode(escapeText(text, LineBreaks::Space));
        if (!bytes) {
            const QString character = unencodable(text, parties.charset).value_or(QString());
            return PartyProblem{QLatin1String(f.key), QStringLiteral("charset %1 cannot hold \"%2\" of \"%3\"")
                                                          .arg(charsetCode(parties.charset), character, text)};
        }
        if (bytes->size() > f.max) {
            return PartyProblem{QLatin1String(f.key), QStringLiteral("\"%1\" is %2 bytes as sent, more than the "
                                                                     "field's %3")
                                                          .arg(text)
                                                          .arg(bytes->size())
                                                          .arg(f.max)};
        }
    }
    return std::nullopt;
}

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

QString priorityText(const QString& code) {
    if (code == u"S") return QStringLiteral("Stat");
    if (code == u"A") return QStringLiteral("ASAP");
    if (code == u"R") return QStringLiteral("Routine");
    return {};
}

QString dashAsEmpty(const QString& text) { return text.trimmed() == u"-" ? QString() : text; }

QString referralProblem(const Patient& p) {
    if (dashAsEmpty(p.id).trimmed().isEmpty()) return QStringLiteral("cannot send the referral: the patient has no ID");
    if (dashAsEmpty(p.name).trimmed().isEmpty())
        return QStringLiteral("cannot send the referral: the patient has no name");
    return {};
}

namespace {
QByteArray ascii(const QString& text) { return text.toLatin1(); }

QByteArray mshSegment(const ReferralParties& parties, CharsetEncoder& enc, const QString& controlId,
                      const QString& ts) {
    // MSH-1 is the field separator itself, so MSH-n follows n - 1 of them.
    std::map<int, QByteArray> msh{{2, "^~\\&"},
                                  {3, "Tolvane"},
                                  {4, encodeField(parties.sendingFacility, 180, enc, QStringLiteral("MSH-4"))},
                                  {5, encodeField(parties.receivingApplication, 180, enc, QStringLiteral("MSH-5"))},
                                  {6, encodeField(parties.receivingFacility, 180, enc, QStringLiteral("MSH-6"))},
                                  {7, ascii(ts)},
                                  {9, "REF^I12^REF_I12"},
                                  {10, ascii(escapeText(controlId))},
                                  {11, "P"},
                                  {12, "2.4"},
                                  {15, ascii(ackConditionCode(parties.acks.accept))},
                                  {16, ascii(ackConditionCode(parties.acks.application))},
                                  {18, ascii(charsetCode(parties.charset))}};
    std::map<int, QByteArray> shifted;
    for (auto& [number, bytes] : msh) shifted[number - 1] = std::move(bytes);
    return segment("MSH", shifted);
}

QByteArray referralSegments(const ReferralParties& parties, CharsetEncoder& enc, const QString& controlId,
                            const QString& ts) {
    const QString priority = parties.priority.isEmpty() ? QStringLiteral("S") : parties.priority;
    // RF1-6: the control id is unique and stored with the message, so every
    // resend names the referral alike; the station's name is its namespace.
    const QByteArray id = ascii(escapeText(controlId));
    const QByteArray station =
        encodeField(parties.station, 30 - id.size() - 1, enc, QStringLiteral("RF1-6.2 (station)"));
    QByteArray m = segment("RF1", {{1, "P^Pending^HL70283"},
                                   {2, encodeField(priority, 20, enc, QStringLiteral("RF1-2.1")) + '^' +
                                           ascii(priorityText(priority)) + "^HL70280"},
                                   {3, "Med^Medical^HL70281"},
                                   {6, id + '^' + station},
                                   {7, ascii(ts)},
                                   {10, "O^Provider Ordered^HL70336"}});
    m += segment("PRD", {{1, "RP^Referring Provider^HL70286"},
                         {2, encodeField(parties.providerName, 250, enc, QStringLiteral("PRD-2"))},
                         {7, encodeField(parties.providerId, 100, enc, QStringLiteral("PRD-7"))}});
    return m;
}
}  // namespace

QByteArray buildReferralMessage(const Patient& patient, const ReferralParties& parties, const QString& controlId,
                                const QDateTime& time) {
    // The window's cleared fields read "-": no value, not data.
    Patient p = patient;
    for (QString* t : {&p.name, &p.gender, &p.id, &p.phone, &p.observation, &p.allergyDescription, &p.allergySeverity})
        *t = dashAsEmpty(*t);
    CharsetEncoder enc(parties.charset);
    const QString ts = hl7Timestamp(time);
    const QString idType = parties.patientIdType.isEmpty() ? QStringLiteral("MR") : parties.patientIdType;
    QByteArray m = mshSegment(parties, enc, controlId, ts) + referralSegments(parties, enc, controlId, ts);
    // PID-3 (CX): ID ^ ^ ^ assigning authority ^ identifier type, 250 in all.
    const QByteArray authority = encodeField(parties.patientIdAuthority, kAuthorityMax, enc, QStringLiteral("PID-3.4"));
    const QByteArray type = encodeField(idType, 5, enc, QStringLiteral("PID-3.5"));
    const QByteArray id =
        encodeField(p.id, 250 - authority.size() - type.size() - 4, enc, QStringLiteral("the patient's ID (PID-3)"));
    m += segment("PID", {{1, "1"},
                         {3, id + "^^^" + authority + '^' + type},
                         {5, encodeField(p.name, 250, enc, QStringLiteral("the patient's name (PID-5)"))},
                         {8, ascii(genderCode(p.gender))},
                         {13, encodeField(p.phone, 250, enc, QStringLiteral("the phone number (PID-13)"))}});
    m += segment(
        "AL1",
        {{1, "1"},
         {2, "DA"},
         {3, '^' + encodeField(p.allergyDescription, 249, enc, QStringLiteral("the drug allergy description (AL1-3)"))},
         {4, ascii(allergySeverityCode(p.allergySeverity))}});
    m += segment("OBR", {{1, "1"}, {4, "REF^Referral^L"}, {7, ascii(ts)}});
    m += segment(
        "OBX",
        {{1, "1"},
         {2, "FT"},
         {3, "OBS^Observation^L"},
         {5, encodeField(p.observation, 65536, enc, QStringLiteral("the observation value (OBX-5)"), LineBreaks::Keep)},
         {11, "F"}});
    return m;
}

}  // namespace tolvane::hl7
