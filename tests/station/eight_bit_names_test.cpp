// SPDX-License-Identifier: GPL-3.0-or-later
// The encodings of the window's 8-bit texts, each in one table.
#include "station/eight_bit_names.h"

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace eightbit = tolvane::eightbit;

namespace {

struct ToText {
    const char* what;
    QByteArray bytes;
    QString text;
};

class HistoryLine : public ::testing::TestWithParam<ToText> {};

// What the name box lists for a line of the file, and what dialling that
// entry sends and stores again.
TEST_P(HistoryLine, ReadsAndDialsTheLocalEncoding) {
    const QString shown = eightbit::historyLine(GetParam().bytes);
    EXPECT_EQ(shown, GetParam().text) << GetParam().what;
    if (!shown.contains(QChar::ReplacementCharacter)) {
        EXPECT_EQ(eightbit::skypeName(shown), GetParam().bytes) << GetParam().what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HistoryLine,
                         ::testing::Values(ToText{"a Skype name", "echo123", "echo123"},
                                           ToText{"UTF-8 Chinese", "\xE9\x99\xB3", QString::fromUtf8("陳")},
                                           ToText{"Big5 bytes in the file", "\xB3\xAF",
                                                  QString::fromUtf8("\uFFFD\uFFFD")},
                                           ToText{"blanks and case count", " Echo123 ", " Echo123 "}),
                         [](const auto& info) { return std::to_string(info.index); });

class SkypeText : public ::testing::TestWithParam<ToText> {};

// What the Skype client sends reads back in the encoding the window dials in.
TEST_P(SkypeText, ReadsTheEncodingNamesAreDialledIn) {
    EXPECT_EQ(eightbit::skypeText(GetParam().bytes), GetParam().text) << GetParam().what;
    if (!GetParam().text.contains(QChar::ReplacementCharacter)) {
        EXPECT_EQ(eightbit::skypeName(GetParam().text), GetParam().bytes) << GetParam().what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SkypeText,
                         ::testing::Values(ToText{"an error's words", "Invalid user handle", "Invalid user handle"},
                                           ToText{"a partner's UTF-8 name", "\xE9\x99\xB3\xE5\xA4\xA7",
                                                  QString::fromUtf8("陳大")},
                                           ToText{"bytes that are not UTF-8",
                                                  "a\xB3"
                                                  "b",
                                                  QString::fromUtf8("a\uFFFDb")}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
