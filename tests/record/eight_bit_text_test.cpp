// SPDX-License-Identifier: GPL-3.0-or-later
// The encodings of the program's 8-bit texts, each in one table.
#include "record/eight_bit_text.h"
#include "fixtures.h"

#include <gtest/gtest.h>

namespace eightbit = tolvane::eightbit;

namespace {

struct ToBytes {
    const char* what;
    QString text;
    QByteArray bytes;
};

class RecordField : public ::testing::TestWithParam<ToBytes> {};

TEST_P(RecordField, IsBig5XmlText) {
    EXPECT_EQ(eightbit::recordField(GetParam().text), GetParam().bytes) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordField,
    ::testing::Values(ToBytes{"ASCII", "Wendo Brask", "Wendo Brask"},
                      ToBytes{"Traditional Chinese", QString::fromUtf8("陳大文"), "\xB3\xAF\xA4\x6A\xA4\xE5"},
                      ToBytes{"characters Big5 lacks", QString::fromUtf8("Zoë 😀"), "Zo&#xEB; &#x1F600;"},
                      ToBytes{"line breaks", "a\r\nb", "a&#xD;&#xA;b"}, ToBytes{"markup", "<&>", "&lt;&amp;&gt;"}),
    [](const auto& info) { return std::to_string(info.index); });

struct ToText {
    const char* what;
    QByteArray bytes;
    QString text;
};

class RecordView : public ::testing::TestWithParam<ToText> {};

TEST_P(RecordView, ReadsBig5) { EXPECT_EQ(eightbit::recordView(GetParam().bytes), GetParam().text) << GetParam().what; }

INSTANTIATE_TEST_SUITE_P(Table, RecordView,
                         ::testing::Values(ToText{"Traditional Chinese", "\xB3\xAF\xA4\x6A", QString::fromUtf8("陳大")},
                                           ToText{"a byte that is not Big5",
                                                  "a\xFF"
                                                  "b",
                                                  QString::fromUtf8("a\uFFFDb")},
                                           ToText{"a cut double byte", "a\xB3", QString::fromUtf8("a\uFFFD")}),
                         [](const auto& info) { return std::to_string(info.index); });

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
