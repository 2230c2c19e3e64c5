// SPDX-License-Identifier: GPL-3.0-or-later

#include "fhir/referral_bundle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

namespace tolvane::fhir {

namespace {
using hl7::dashAsEmpty;

// The fullUrls' namespace; any fixed UUID would do.
const QUuid kNamespace(QStringLiteral("{5b0e7c1e-6f2a-4c55-9d1f-0e8a3c7b2f41}"));

// Name-based UUID v5 from the fixed namespace and "controlId/type", so one control id gives the
// same urn:uuid for a type on every build, and the entries of one referral differ only by type;
// control id "X1" with "Patient" hashes "X1/Patient".
QString fullUrl(const QString& controlId, const char* type) {
    return QStringLiteral("urn:uuid:") +
           QUuid::createUuidV5(kNamespace, controlId + u'/' + QLatin1String(type)).toString(QUuid::WithoutBraces);
}

// The char* arguments are read as Latin-1, so callers pass ASCII literals; display is left out
// when null.
QJsonObject coding(const char* system, const char* code, const char* display = nullptr) {
    QJsonObject c{{"system", QLatin1String(system)}, {"code", QLatin1String(code)}};
    if (display) c["display"] = QLatin1String(display);
    return c;
}

QJsonObject codeable(const QJsonObject& c) { return {{"coding", QJsonArray{c}}}; }

// The system is left out when empty; entry() then searches on the value alone.
QJsonObject identifier(const QString& system, const QString& value) {
    QJsonObject i{{"value", value}};
    if (!system.isEmpty()) i["system"] = system;
    return i;
}

QJsonObject reference(const QString& url) { return {{"reference", url}}; }

// A conditional create: nothing new when a resource with this identifier
// exists.
QJsonObject entry(const QString& url, const char* type, QJsonObject resource, const QJsonObject& id) {
    resource["resourceType"] = QLatin1String(type);
    // The ifNoneExist token is the percent-encoded value, prefixed by "system|" when a system is
    // present, with the bar written as %7C; system "urn:a" and value "12 3" give
    // "urn%3Aa%7C12%203".
    QString search = QString::fromLatin1(QUrl::toPercentEncoding(id["value"].toString()));
    if (id.contains("system"))
        search = QString::fromLatin1(QUrl::toPercentEncoding(id["system"].toString())) + QStringLiteral("%7C") + search;
    // The request POSTs to the type's endpoint; the server skips the create when the identifier
    // search matches, so resending the same Bundle adds nothing.
    return {{"fullUrl", url},
            {"resource", resource},
            {"request", QJsonObject{{"method", "POST"},
                                    {"url", QLatin1String(type)},
                                    {"ifNoneExist", QStringLiteral("identifier=") + search}}}};
}

QJsonObject patientResource(const Patient& p, const BundleParties& parties) {
    // The identifier value and name pass through dashAsEmpty first; gender always has a value,
    // "unknown" at worst.
    QJsonObject r{{"identifier", QJsonArray{identifier(parties.identifierSystem, dashAsEmpty(p.id))}},
                  {"name", QJsonArray{QJsonObject{{"text", dashAsEmpty(p.name)}}}},
                  {"gender", fhirGender(p.gender)}};
    // telecom is written only when a phone remains after dashAsEmpty.
    if (const QString phone = dashAsEmpty(p.phone); !phone.isEmpty())
        r["telecom"] = QJsonArray{QJsonObject{{"system", "phone"}, {"value", phone}}};
    return r;
}

QJsonObject allergyResource(const Patient& p, const QString& patientUrl) {
    QJsonObject r{
        {"clinicalStatus",
         codeable(coding("http://terminology.hl7.org/CodeSystem/allergyintolerance-clinical", "active", "Active"))},
        {"verificationStatus", codeable(coding("http://terminology.hl7.org/CodeSystem/allergyintolerance-verification",
                                               "unconfirmed", "Unconfirmed"))},
        {"category", QJsonArray{"medication"}},
        {"code", QJsonObject{{"text", dashAsEmpty(p.allergyDescription)}}},
        {"patient", reference(patientUrl)}};
    // R4 wants a manifestation with every reaction; the window has none.
    if (const QString severity = fhirSeverity(p.allergySeverity); !severity.isEmpty())
        r["reaction"] = QJsonArray{QJsonObject{
            {"severity", severity},
            {"manifestation", QJsonArray{codeable(coding("http://terminology.hl7.org/CodeSystem/data-absent-reason",
                                                         "unknown", "Unknown"))}}}};
    return r;
}

QJsonObject serviceRequest(const BundleParties& parties, const QString& controlId, const QDateTime& time,
                           const QString& patientUrl, const QJsonArray& supporting) {
    // The identifier is the control id under the station's system, the same pair entry() searches
    // on. toOffsetFromUtc(offsetFromUtc()) keeps the instant but fixes the offset, so ISODate
    // writes it explicitly.
    QJsonObject r{{"identifier", QJsonArray{identifier(referralSystem(parties.station), controlId)}},
                  {"status", "active"},
                  {"intent", "order"},
                  {"category", QJsonArray{codeable(coding("http://snomed.info/sct", "3457005", "Patient referral"))}},
                  {"subject", reference(patientUrl)},
                  {"authoredOn", time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate)}};
    // An unknown priority code maps to empty and the field is omitted; an empty code maps to stat.
    if (const QString priority = fhirPriority(parties.priority); !priority.isEmpty()) r["priority"] = priority;
    // The requester is named by identifier only, so no Organization entry is needed in the Bundle.
    if (!parties.organization.isEmpty())
        r["requester"] =
            QJsonObject{{"type", "Organization"}, {"identifier", QJsonObject{{"value", parties.organization}}}};
    // supportingInfo exists only when an Observation or AllergyIntolerance entry was added.
    if (!supporting.isEmpty()) r["supportingInfo"] = supporting;
    return r;
}
}  // namespace

// The station is percent-encoded so spaces or colons stay inside one URN segment: "Ward 3" gives
// urn:tolvane:referral:Ward%203.
QString referralSystem(const QString& station) {
    return QStringLiteral("urn:tolvane:referral:") + QString::fromLatin1(QUrl::toPercentEncoding(station));
}

// Exact, case-sensitive match: "male" in lower case gives unknown.
QString fhirGender(const QString& gender) {
    if (gender == u"Male") return QStringLiteral("male");
    if (gender == u"Female") return QStringLiteral("female");
    if (gender == u"Other") return QStringLiteral("other");
    return QStringLiteral("unknown");
}

QString fhirPriority(const QString& code) {
    // An empty code counts as "S", so a referral with no configured priority is sent as stat.
    if (code.isEmpty() || code == u"S") return QStringLiteral("stat");
    if (code == u"A") return QStringLiteral("asap");
    if (code == u"R") return QStringLiteral("routine");
    if (code == u"U") return QStringLiteral("urgent");
    return {};
}

QString fhirSeverity(const QString& severity) {
    if (severity == u"Mild") return QStringLiteral("mild");
    if (severity == u"Moderate") return QStringLiteral("moderate");
    if (severity == u"Severe") return QStringLiteral("severe");
    return {};
}

// Patient goes first and the optional entries are appended; the ServiceRequest is built last
// because its supportingInfo needs their references, then inserted at index 1. The order is
// Patient, ServiceRequest, Observation, AllergyIntolerance, with the last two optional.
QByteArray buildReferralBundle(const Patient& p, const BundleParties& parties, const QString& controlId,
                               const QDateTime& time) {
    const QString patientUrl = fullUrl(controlId, "Patient");
    const QString system = referralSystem(parties.station);
    QJsonArray entries{entry(patientUrl, "Patient", patientResource(p, parties),
                             identifier(parties.identifierSystem, dashAsEmpty(p.id)))};
    QJsonArray supporting;
    // The Observation is added only when the value has non-blank text after dashAsEmpty. Its
    // identifier, controlId plus "-obs", is given both in the resource and as the ifNoneExist
    // search.
    if (const QString value = dashAsEmpty(p.observation); !value.trimmed().isEmpty()) {
        const QString url = fullUrl(controlId, "Observation");
        const QJsonObject obs{{"identifier", QJsonArray{identifier(system, controlId + QStringLiteral("-obs"))}},
                              {"status", "final"},
                              {"code", codeable(coding("http://loinc.org", "8661-1", "Chief complaint - Reported"))},
                              {"subject", reference(patientUrl)},
                              {"valueString", value}};
        entries.append(entry(url, "Observation", obs, identifier(system, controlId + QStringLiteral("-obs"))));
        supporting.append(reference(url));
    }
    if (!dashAsEmpty(p.allergyDescription).trimmed().isEmpty()) {
        const QString url = fullUrl(controlId, "AllergyIntolerance");
        QJsonObject allergy = allergyResource(p, patientUrl);
        // allergyResource sets no identifier, so it is added here, matching the one entry()
        // searches on.
        allergy["identifier"] = QJsonArray{identifier(system, controlId + QStringLiteral("-allergy"))};
        entries.append(
            entry(url, "AllergyIntolerance", allergy, identifier(system, controlId + QStringLiteral("-allergy"))));
        supporting.append(reference(url));
    }
    entries.insert(
        1, entry(fullUrl(controlId, "ServiceRequest"), "ServiceRequest",
                 serviceRequest(parties, controlId, time, patientUrl, supporting), identifier(system, controlId)));
    const QJsonObject bundle{{"resourceType", "Bundle"}, {"type", "transaction"}, {"entry", entries}};
    // Compact JSON; toJson writes UTF-8.
    return QJsonDocument(bundle).toJson(QJsonDocument::Compact);
}

// Invalid JSON parses to an empty object with no resourceType, so it returns two empty strings.
// Otherwise each id is the first identifier's value of the last ServiceRequest or Patient entry,
// or empty when there is none.
std::pair<QString, QString> bundleIds(const QByteArray& bundle) {
    const QJsonObject b = QJsonDocument::fromJson(bundle).object();
    if (b["resourceType"].toString() != u"Bundle") return {};
    QString controlId, patientId;
    for (const QJsonValue& e : b["entry"].toArray()) {
        const QJsonObject r = e["resource"].toObject();
        const QJsonArray ids = r["identifier"].toArray();
        // A resource without identifiers gives an empty value instead of failing.
        const QString value = ids.isEmpty() ? QString() : ids[0]["value"].toString();
        if (r["resourceType"].toString() == u"ServiceRequest") controlId = value;
        if (r["resourceType"].toString() == u"Patient") patientId = value;
    }
    return {controlId, patientId};
}

}  // namespace tolvane::fhir
