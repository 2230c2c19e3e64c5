// The regional timestamp, with pinned locales.
#include "record/regionaltime.h"

#include <gtest/gtest.h>

using tolvane::regionalTimestamp;

namespace {

struct Case {
    const char *locale;
    QDateTime local;
    const char *expected;
};

QDateTime at(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2005, 12, 5), QTime(h, m, s, ms));
}

class RegionalTimestamp : public ::testing::TestWithParam<Case> {};

TEST_P(RegionalTimestamp, FollowsTheRegion)
{
    const Case &c = GetParam();
    EXPECT_EQ(regionalTimestamp(c.local, QLocale(QString::fromLatin1(c.locale))).toStdString(),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegionalTimestamp,
    ::testing::Values(
        Case{"en_US", at(15, 4, 5), "12/5/2005 3:04:05 PM"},
        Case{"en_US", at(15, 4, 5, 999), "12/5/2005 3:04:05 PM"}, // no milliseconds
        Case{"en_US", at(0, 0, 0), "12/5/2005"},                  // midnight: the date alone
        Case{"en_US", at(0, 0, 0, 750), "12/5/2005"},             // whole seconds count
        Case{"en_US", at(0, 0, 1), "12/5/2005 12:00:01 AM"},
        Case{"en_US", at(9, 30, 0), "12/5/2005 9:30:00 AM"},
        Case{"de_DE", at(15, 4, 5), "05.12.2005 15:04:05"},      // 24-hour clock
        Case{"de_DE", at(7, 8, 9), "05.12.2005 07:08:09"},
        Case{"de_DE", at(0, 0, 0), "05.12.2005"},
        Case{"en_GB", at(15, 4, 5), "05/12/2005 15:04:05"}));

TEST(RegionalFormats, NeverCarryTimeZoneOrMilliseconds)
{
    for (const char *name : {"en_US", "de_DE", "en_GB", "fr_FR", "ja_JP", "zh_TW", "ko_KR"}) {
        const QString format = tolvane::regionalLongTimeFormat(QLocale(QString::fromLatin1(name)));
        SCOPED_TRACE(name);
        EXPECT_FALSE(format.contains(u't')) << format.toStdString();
        EXPECT_FALSE(format.contains(u'z')) << format.toStdString();
        EXPECT_FALSE(format.endsWith(u' ')) << format.toStdString();
        EXPECT_TRUE(format.contains(u's')) << format.toStdString(); // seconds
    }
}

TEST(RegionalFormats, ShortDateHasTheFourDigitYear)
{
    EXPECT_EQ(tolvane::regionalShortDateFormat(QLocale(QStringLiteral("en_US"))).toStdString(),
              "M/d/yyyy");
    EXPECT_EQ(tolvane::regionalShortDateFormat(QLocale(QStringLiteral("de_DE"))).toStdString(),
              "dd.MM.yyyy");
}

} // namespace
