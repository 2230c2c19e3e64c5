// SPDX-License-Identifier: GPL-3.0-or-later
// The referral as a FHIR R4 transaction Bundle, built from the patient as
// the window holds it. Pure: the control id and the time come in, and the
// entries' urn:uuid: fullUrls are derived from the control id, so the same
// referral always makes the same Bundle.
//
// Entries, each a POST with ifNoneExist on its identifier, so a resend
// creates nothing twice:
//   Patient            identifier (the configured system, the ID), name.text,
//                      gender (male, female, other, unknown), telecom phone
//   ServiceRequest     identifier (the control id, the v2 message's too),
//                      status active, intent order, category SNOMED CT
//                      3457005, priority, subject, authoredOn, requester (the
//                      station's Organization by identifier), supportingInfo
//   Observation        status final, LOINC 8661-1, valueString (left out when
//                      the observation field is empty or "-")
//   AllergyIntolerance clinicalStatus active, verificationStatus unconfirmed,
//                      category medication, code.text, reaction.severity
//                      (left out when the description is empty or "-")
#pragma once

#include "hl7/referral_message.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <utility>

namespace tolvane::fhir {

// Who sends it, from the configuration.
struct BundleParties {
    QString identifierSystem;  // the Patient identifier's system; empty: none
    QString organization;      // the requester's identifier; empty: no requester
    QString priority;          // table 0280 code; empty: "S"
    QString station;           // names the referral identifier's system
};

// The Bundle's UTF-8 JSON. The patient must pass hl7::referralProblem.
QByteArray buildReferralBundle(const Patient& patient, const BundleParties& parties, const QString& controlId,
                               const QDateTime& time);

// The referral identifier's system for a station:
// urn:tolvane:referral:STATION, the station's name percent-encoded.
QString referralSystem(const QString& station);

// The control id (the ServiceRequest's identifier) and the patient ID of a
// stored Bundle; empty texts when it is not one.
std::pair<QString, QString> bundleIds(const QByteArray& bundle);

// The window's gender box as FHIR's administrative gender: "Male" -> male,
// "Female" -> female, "Other" -> other, anything else -> unknown.
QString fhirGender(const QString& gender);
// Table 0280 as the request priority: "S" (or empty) -> stat, "A" -> asap,
// "R" -> routine, "U" -> urgent; anything else -> empty (left out).
QString fhirPriority(const QString& code);
// "Mild", "Moderate", "Severe" -> mild, moderate, severe; else empty.
QString fhirSeverity(const QString& severity);

}  // namespace tolvane::fhir
