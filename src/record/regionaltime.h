// The regional timestamp of the referral record: the platform's default
// date-time-to-text conversion under the user's regional settings, here
// taken from a QLocale.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tolvane {

// The short date, then, unless the time of day is exactly 00:00:00 in whole
// seconds, one blank and the long time (hours, minutes, seconds and the
// AM/PM marker where the region uses one; never a time zone or milliseconds).
// United States English: "12/5/2005 3:04:05 PM", at midnight "12/5/2005".
QString regionalTimestamp(const QDateTime &local, const QLocale &locale);

// The two formats used above, in QLocale's format syntax.
QString regionalShortDateFormat(const QLocale &locale);
QString regionalLongTimeFormat(const QLocale &locale);

} // namespace tolvane
