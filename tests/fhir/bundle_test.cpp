// SPDX-License-Identifier: GPL-3.0-or-later
// The Bundle's mapping where the server cannot tell a fault: the code
// tables, what is left out, and that the same referral makes the same
// Bundle (its resend is a conditional create of the same identifiers).
#include "fhir/referral_bundle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tolvane::fhir {
namespace {

// A fixed time with a +08:00 offset keeps authoredOn predictable and makes two builds comparable.
const QDateTime kTime(QDate(2026, 12, 14), QTime(13, 5, 9), Qt::OffsetFromUTC, 8 * 3600);

// Every bundle here uses the same referral number, time and settings, so only the patient and the
// priority differ; the JSON text is parsed back into an object for the checks.
QJsonObject bundleOf(const Patient& p, const QString& priority = {}) {
    return QJsonDocument::fromJson(
               buildReferralBundle(p, {QStringLiteral("urn:oid:1.2"), {}, priority, QStringLiteral("desk 1")},
                                   QStringLiteral("26121405050900000007"), kTime))
        .object();
}

// Returns the first entry of that type, or an empty object, so contains() on a type that is absent
// is simply false.
QJsonObject resource(const QJsonObject& bundle, const QString& type) {
    for (const QJsonValue& e : bundle["entry"].toArray())
        if (e["resource"]["resourceType"].toString() == type) return e["resource"].toObject();
    return {};
}

// Gender matching is case sensitive ("male" gives "unknown"), an empty priority gives "stat", and
// an unknown priority or severity gives an empty string.
TEST(FhirMapping, CodeTables) {
    const struct {
        const char* in;
        const char* out;
    } genders[] = {{"Male", "male"}, {"Female", "female"}, {"Other", "other"}, {"-", "unknown"}, {"male", "unknown"}},
      priorities[] = {{"", "stat"}, {"S", "stat"}, {"A", "asap"}, {"R", "routine"}, {"U", "urgent"}, {"X", ""}},
      severities[] = {{"Mild", "mild"}, {"Moderate", "moderate"}, {"Severe", "severe"}, {"-", ""}};
    for (const auto& g : genders) EXPECT_EQ(fhirGender(QLatin1String(g.in)), QLatin1String(g.out)) << g.in;
    for (const auto& p : priorities) EXPECT_EQ(fhirPriority(QLatin1String(p.in)), QLatin1String(p.out)) << p.in;
    for (const auto& s : severities) EXPECT_EQ(fhirSeverity(QLatin1String(s.in)), QLatin1String(s.out)) << s.in;
}

TEST(FhirMapping, TransactionOfConditionalCreatesWithStableFullUrls) {
    const Patient p{.name = QStringLiteral("Lin"),
                    .gender = QStringLiteral("Female"),
                    .id = QStringLiteral("A1"),
                    .phone = QStringLiteral("-"),
                    .observation = QStringLiteral("fever"),
                    .allergyDescription = QStringLiteral("aspirin"),
                    .allergySeverity = QStringLiteral("Mild")};
    const QJsonObject b = bundleOf(p, QStringLiteral("R"));
    // Equal input must give an equal bundle, so the urn:uuid fullUrls cannot be random; a resend
    // then matches the same identifiers.
    EXPECT_EQ(b, bundleOf(p, QStringLiteral("R")));
    EXPECT_EQ(b["type"].toString(), QStringLiteral("transaction"));
    QStringList types;
    for (const QJsonValue& e : b["entry"].toArray()) {
        types << e["resource"]["resourceType"].toString();
        EXPECT_TRUE(e["fullUrl"].toString().startsWith(QStringLiteral("urn:uuid:")));
        EXPECT_EQ(e["request"]["method"].toString(), QStringLiteral("POST"));
        EXPECT_TRUE(e["request"]["ifNoneExist"].toString().startsWith(QStringLiteral("identifier=")));
    }
    EXPECT_EQ(types, (QStringList{QStringLiteral("Patient"), QStringLiteral("ServiceRequest"),
                                  QStringLiteral("Observation"), QStringLiteral("AllergyIntolerance")}));
    // The query is system|value, percent-encoded: "urn:oid:1.2|A1" turns ":" into %3A and "|" into
    // %7C.
    EXPECT_EQ(b["entry"][0]["request"]["ifNoneExist"].toString(), QStringLiteral("identifier=urn%3Aoid%3A1.2%7CA1"));
    // The referral system already holds "desk%201" for the space in "desk 1"; encoding it again
    // turns "%" into %25, which gives "desk%25201".
    EXPECT_EQ(b["entry"][1]["request"]["ifNoneExist"].toString(),
              QStringLiteral("identifier=urn%3Atolvane%3Areferral%3Adesk%25201%7C26121405050900000007"));
    EXPECT_FALSE(resource(b, QStringLiteral("Patient")).contains(QStringLiteral("telecom")));  // "-": no phone
    const QJsonObject sr = resource(b, QStringLiteral("ServiceRequest"));
    EXPECT_EQ(sr["priority"].toString(), QStringLiteral("routine"));
    EXPECT_EQ(sr["authoredOn"].toString(), QStringLiteral("2026-12-14T13:05:09+08:00"));
    // The ServiceRequest points at the Patient through the Patient entry's fullUrl, not through a
    // server id.
    EXPECT_EQ(sr["subject"]["reference"].toString(), b["entry"][0]["fullUrl"].toString());
    EXPECT_FALSE(sr.contains(QStringLiteral("requester")));  // no organization configured
    // Even with empty settings, the referral number passed in and the patient id can be read back
    // from the bundle text.
    EXPECT_EQ(bundleIds(buildReferralBundle(p, {}, QStringLiteral("X9"), kTime)),
              std::pair(QStringLiteral("X9"), QStringLiteral("A1")));
}

TEST(FhirMapping, EmptyOrDashedAllergyAndObservationAreLeftOut) {
    // " - " is treated as a dash too, so surrounding spaces do not count.
    for (const char* empty : {"", "-", " - "}) {
        const Patient p{.name = QStringLiteral("Lin"),
                        .id = QStringLiteral("A1"),
                        .observation = QLatin1String(empty),
                        .allergyDescription = QLatin1String(empty),
                        .allergySeverity = QStringLiteral("Severe")};
        const QJsonObject b = bundleOf(p);
        // Only Patient and ServiceRequest remain; a severity on its own does not bring the
        // AllergyIntolerance back.
        EXPECT_EQ(b["entry"].toArray().size(), 2) << '"' << empty << '"';
        EXPECT_FALSE(resource(b, QStringLiteral("ServiceRequest")).contains(QStringLiteral("supportingInfo")));
    }
}

}  // namespace
}  // namespace tolvane::fhir
