// SPDX-License-Identifier: GPL-3.0-or-later
// The referral as an HL7 v2.4 REF^I12 message in ER7 form, built from the
// patient as the window holds it. Pure: the control id and the time come in.
//
// Segments, in the order of the v2.4 structure REF_I12:
//   MSH  header: sending application "Tolvane", MSH-7 the time, MSH-10 the
//        control id, MSH-11 "P", MSH-12 "2.4", MSH-15 "AL", MSH-16 "NE",
//        MSH-18 "UNICODE UTF-8"
//   RF1  status pending, priority (RF1-2, "S" stat unless configured), type
//        medical, RF1-6 the originating referral identifier (the control id,
//        namespace the station's name), reason provider ordered
//   PRD  the referring provider, role "RP": PRD-2 name, PRD-7 id
//   PID  PID-3 ID with its assigning authority and identifier type ("MR"
//        unless configured), PID-5 name, PID-8 gender (table 0001), PID-13 phone
//   AL1  "1", "DA", the allergy's description (AL1-3 text), severity
//        (table 0128)
//   OBR  the order that carries the observation (v2.4 puts OBX in an OBR
//        group here)
//   OBX  OBX-5 the observation value, formatted text, result status final
#pragma once

#include "common/patient.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tolvane::hl7 {

// Who sends it to whom, from the configuration.
struct ReferralParties {
    QString sendingFacility;
    QString receivingApplication;
    QString receivingFacility;
    QString providerId;
    QString providerName;
    QString priority;            // RF1-2; empty: "S"
    QString patientIdAuthority;  // PID-3.4
    QString patientIdType;       // PID-3.5; empty: "MR"
    QString station;             // RF1-6.2, the namespace of the referral's identifier
};

// The message's UTF-8 bytes, every segment ended by CR. Every text is
// written through escapeText (er7_text.h); a line break is kept only in
// OBX-5 (formatted text) and is a space elsewhere. A patient field holding
// only "-" (the window's cleared value) is sent empty. A text longer than
// its field's v2.4 maximum (AL1-3 250, PID-5 250, ...) is cut there, with a
// note in the log.
QByteArray buildReferralMessage(const Patient& patient, const ReferralParties& parties, const QString& controlId,
                                const QDateTime& time);

// Why the patient cannot be sent ("cannot send the referral: the patient
// has no ID"), or empty when it can: the ID and the name must be neither
// empty nor "-".
QString referralProblem(const Patient& patient);
// "-" (the window's cleared value) as empty; any other text as it is.
QString dashAsEmpty(const QString& text);

// HL7's TS form: YYYYMMDDHHMMSS and the zone as +HHMM or -HHMM.
QString hl7Timestamp(const QDateTime& time);

// Table 0001: "Male" -> M, "Female" -> F, anything else -> U.
QString genderCode(const QString& gender);
// Table 0280: "S" -> Stat, "A" -> ASAP, "R" -> Routine, else empty.
QString priorityText(const QString& code);
// Table 0128: "Severe" -> SV, "Moderate" -> MO, "Mild" -> MI, else U.
QString allergySeverityCode(const QString& severity);

}  // namespace tolvane::hl7
