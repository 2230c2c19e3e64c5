// SPDX-License-Identifier: GPL-3.0-or-later
// The regional timestamp of the referral record: the platform's default
// date-time-to-text conversion under the user's regional settings, here
// taken from a QLocale.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tolvane {

// A region as the timestamp sees it: its short date and long time formats
// (QLocale's format syntax, as QLocale::dateFormat and timeFormat give them)
// and the locale whose names (AM/PM markers, digits) fill them in.
struct RegionalSettings {
    QString shortDateFormat;
    QString longTimeFormat;
    QLocale names = QLocale::c();
};

// The region's settings from Qt's locale data.
RegionalSettings regionalSettings(const QLocale& locale);

// The short date, then, unless the time of day is exactly 00:00:00 in whole
// seconds, one blank and the long time (hours, minutes, seconds and the
// AM/PM marker where the region uses one; never a time zone or milliseconds).
// United States English: "12/5/2005 3:04:05 PM", at midnight "12/5/2005".
QString regionalTimestamp(const QDateTime& local, const RegionalSettings& region);
// regionalTimestamp(local, regionalSettings(locale)).
QString regionalTimestamp(const QDateTime& local, const QLocale& locale);

// The two formats used above, in QLocale's format syntax, from the region's
// own formats.
QString regionalShortDateFormat(const QString& shortDateFormat);
QString regionalLongTimeFormat(const QString& longTimeFormat);
QString regionalShortDateFormat(const QLocale& locale);
QString regionalLongTimeFormat(const QLocale& locale);

}  // namespace tolvane
