// SPDX-License-Identifier: GPL-3.0-or-later
// The encodings of the record's 8-bit texts, each in one table.
#include "record/eight_bit_text.h"

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace eightbit = tolvane::eightbit;

namespace {

// One row of the recordField table; what is streamed after a failed comparison so the message
// names the row, and bytes holds the expected 8-bit output.
struct ToBytes {
    const char* what;
    QString text;
    QByteArray bytes;
};

class RecordField : public ::testing::TestWithParam<ToBytes> {};

// recordField must give Big5 bytes, and write as XML character references anything Big5 cannot
// hold, plus CR, LF and the three markup characters; for example, ë becomes &#xEB; and the emoji
// becomes &#x1F600; as one code point.
TEST_P(RecordField, IsBig5XmlText) {
    EXPECT_EQ(eightbit::recordField(GetParam().text), GetParam().bytes) << GetParam().what;
}

// Rows are named by index, because what contains spaces.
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

// recordView decodes the other way. A byte outside Big5 becomes U+FFFD, and so does a lead byte
// cut off at the end of the input; the bytes around it still decode.
TEST_P(RecordView, ReadsBig5) { EXPECT_EQ(eightbit::recordView(GetParam().bytes), GetParam().text) << GetParam().what; }

INSTANTIATE_TEST_SUITE_P(Table, RecordView,
                         ::testing::Values(ToText{"Traditional Chinese", "\xB3\xAF\xA4\x6A", QString::fromUtf8("陳大")},
                                           ToText{"a byte that is not Big5",
                                                  "a\xFF"
                                                  "b",
                                                  QString::fromUtf8("a\uFFFDb")},
                                           ToText{"a cut double byte", "a\xB3", QString::fromUtf8("a\uFFFD")}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
