// SPDX-License-Identifier: GPL-3.0-or-later
// The configured codes of a referral, checked against their v2.4 tables
// when the configuration is read, so that no engine meets a code it does
// not know.
#pragma once

#include <QString>

namespace tolvane::hl7 {

// priority: table 0280's S, A or R, or the words stat, asap and routine for
// them (letters in any case); empty is S. Returns the code. Throws
// tolvane::Error saying what would do otherwise.
QString parsePriority(const QString& text);

// patient_id_type: a code of table 0203 (MR, PI, PT, NI, ...; NNxxx with an
// ISO 3166 country code), as it stands; empty is MR. Throws tolvane::Error
// saying what would do otherwise.
QString parseIdType(const QString& text);

}  // namespace tolvane::hl7
