// SPDX-License-Identifier: GPL-3.0-or-later
// The HL7 v2.4 REF^I12 referral record in XML form.
#pragma once

#include "record/regional_time.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tolvane {

// The texts of the seven patient fields of the window.
struct PatientFields {
    QString name;                // Edit1
    QString gender;              // ComboBox1
    QString id;                  // Edit2
    QString phone;               // Edit3
    QString observation;         // Edit4
    QString allergyDescription;  // Edit5
    QString allergySeverity;     // ComboBox3
};

// The record's bytes: the seventeen pieces in their order, one
// line, no white space between elements and no line end. A pure function of
// its arguments: the timestamp comes from `local` under `locale`
// (regional_time.h), and every text is written by big5XmlText (big5_text.h),
// so the record is well-formed XML in the Big5 it declares.
QByteArray composeReferralRecord(const PatientFields& fields, const QDateTime& local, const QLocale& locale);
// The same under a region whose settings the caller gives.
QByteArray composeReferralRecord(const PatientFields& fields, const QDateTime& local, const RegionalSettings& region);

}  // namespace tolvane
