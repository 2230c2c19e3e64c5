// SPDX-License-Identifier: GPL-3.0-or-later
// The HL7 v2.4 REF^I12 referral record in XML form.
#pragma once

#include "common/patient.h"
#include "record/regional_time.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tolvane {

// The record's bytes: the seventeen pieces in their order, one
// line, no white space between elements and no line end. A pure function of
// its arguments: the timestamp comes from `local` under `locale`
// (regional_time.h), and every text is written by big5XmlText (big5_text.h),
// so the record is well-formed XML in the Big5 it declares.
QByteArray composeReferralRecord(const Patient& patient, const QDateTime& local, const QLocale& locale);
// The same under a region whose settings the caller gives.
QByteArray composeReferralRecord(const Patient& patient, const QDateTime& local, const RegionalSettings& region);

}  // namespace tolvane
