// SPDX-License-Identifier: GPL-3.0-or-later
// The regional timestamp, with pinned regions.
#include "record/regional_time.h"

#include <gtest/gtest.h>

using tolvane::regionalTimestamp;

namespace {

using tolvane::RegionalSettings;

// Regions whose formats the test sets, so the expectations do not follow
// Qt's locale data from version to version.
const RegionalSettings kUs{QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP t"), QLocale::c()};
const RegionalSettings kNarrowSpace{QStringLiteral("M/d/yy"), QString::fromUtf16(u"h:mm:ss\u202FAP t"), QLocale::c()};
const RegionalSettings kDayPeriod{QStringLiteral("yyyy/M/d"), QStringLiteral("Bh:mm:ss [t]"), QLocale::c()};
const RegionalSettings kMilliseconds{QStringLiteral("dd.MM.yy"), QStringLiteral("HH:mm:ss.zzz t"), QLocale::c()};

// Regions from Qt's data, where it has stayed the same for years.
RegionalSettings qtData(const char* name) { return tolvane::regionalSettings(QLocale(QString::fromLatin1(name))); }

struct Case {
    const char* region;
    RegionalSettings settings;
    QDateTime local;
    QString expected;
};

QDateTime at(int h, int m, int s, int ms = 0) { return QDateTime(QDate(2005, 12, 5), QTime(h, m, s, ms)); }

class RegionalTimestamp : public ::testing::TestWithParam<Case> {};

TEST_P(RegionalTimestamp, FollowsTheRegion) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.region);
    EXPECT_EQ(regionalTimestamp(c.local, c.settings).toStdString(), c.expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegionalTimestamp,
    ::testing::Values(Case{"en_US", kUs, at(15, 4, 5), "12/5/2005 3:04:05 PM"},
                      Case{"en_US", kUs, at(15, 4, 5, 999), "12/5/2005 3:04:05 PM"},  // no milliseconds
                      Case{"en_US", kUs, at(0, 0, 0), "12/5/2005"},                   // midnight: the date alone
                      Case{"en_US", kUs, at(0, 0, 0, 750), "12/5/2005"},              // whole seconds count
                      Case{"en_US", kUs, at(0, 0, 1), "12/5/2005 12:00:01 AM"},
                      Case{"en_US", kUs, at(9, 30, 0), "12/5/2005 9:30:00 AM"},
                      // The region's own spacing stays as it is.
                      Case{"narrow space", kNarrowSpace, at(15, 4, 5),
                           QString::fromUtf16(u"12/5/2005 3:04:05\u202FPM")},
                      // A flexible day period becomes the AM/PM marker; the bracketed zone goes.
                      Case{"day period", kDayPeriod, at(15, 4, 5), "2005/12/5 PM3:04:05"},
                      // Milliseconds go with their separator.
                      Case{"milliseconds", kMilliseconds, at(7, 8, 9, 250), "05.12.2005 07:08:09"},
                      Case{"de_DE", qtData("de_DE"), at(15, 4, 5), "05.12.2005 15:04:05"},  // 24-hour clock
                      Case{"de_DE", qtData("de_DE"), at(7, 8, 9), "05.12.2005 07:08:09"},
                      Case{"de_DE", qtData("de_DE"), at(0, 0, 0), "05.12.2005"},
                      Case{"en_GB", qtData("en_GB"), at(15, 4, 5), "05/12/2005 15:04:05"}));

TEST(RegionalFormats, NeverCarryTimeZoneOrMilliseconds) {
    for (const char* name : {"en_US", "de_DE", "en_GB", "fr_FR", "ja_JP", "zh_TW", "ko_KR"}) {
        const QString format = tolvane::regionalLongTimeFormat(QLocale(QString::fromLatin1(name)));
        SCOPED_TRACE(name);
        EXPECT_FALSE(format.contains(u't')) << format.toStdString();
        EXPECT_FALSE(format.contains(u'z')) << format.toStdString();
        EXPECT_FALSE(format.endsWith(u' ')) << format.toStdString();
        EXPECT_TRUE(format.contains(u's')) << format.toStdString();  // seconds
    }
}

TEST(RegionalFormats, ShortDateHasTheFourDigitYear) {
    EXPECT_EQ(tolvane::regionalShortDateFormat(QLocale(QStringLiteral("en_US"))).toStdString(), "M/d/yyyy");
    EXPECT_EQ(tolvane::regionalShortDateFormat(QLocale(QStringLiteral("de_DE"))).toStdString(), "dd.MM.yyyy");
}

}  // namespace
