// SPDX-License-Identifier: GPL-3.0-or-later
// Copy-data framing, transcript lines and standard-input lines.

#include "tools/skype-standin/copy_data_text.h"
#include "tools/skype-standin/line_splitter.h"
#include "tools/skype-standin/transcript.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvane::phone {
namespace {

// The raw bytes to send, the cbData to claim for them, and the text expected back.
struct IncomingCase {
    std::string bytes;
    std::uint32_t cbData;
    std::string text;
};

TEST(ReadCopyDataText, StopsAtTheZeroByteButNeverPastCbData) {
    const IncomingCase cases[] = {
        {std::string("PING\0", 5), 5, "PING"},
        {std::string("PONG\0junk", 9), 9, "PONG"},  // bytes after the zero byte are not text
        {"PINGPONG", 4, "PING"},                    // no zero byte: cbData bounds the read
        {std::string("PING\0", 5), 2, "PI"},        // cbData shorter than the text
        {std::string("\0PING", 5), 5, ""},          // empty text
        {"PING", 0, ""},                            // nothing sent
    };
    for (const auto& c : cases) {
        desktop::COPYDATASTRUCT data;
        data.cbData = c.cbData;
        // lpData points into bytes, while cbData may claim less than bytes holds, so the read must
        // stop at cbData.
        data.lpData = c.bytes.data();
        EXPECT_EQ(ReadCopyDataText(data), c.text) << c.bytes << " / " << c.cbData;
    }
    // A null lpData gives empty text even though cbData claims 5 bytes.
    EXPECT_EQ(ReadCopyDataText(desktop::COPYDATASTRUCT{0, 5, nullptr}), "");
}

// The frame's LParam points at a COPYDATASTRUCT with dwData 0 and cbData of the text size plus
// one, for the trailing zero byte. This holds even for empty text and for 1023 characters.
TEST(CopyDataFrame, TextAndOneZeroByte) {
    for (const std::string& text : std::vector<std::string>{"PONG", "", std::string(1023, 'x'),
                                                            "USER echo123 FULLNAME Echo / Sound Test Service"}) {
        const CopyDataFrame frame(text);
        const auto* data = reinterpret_cast<const desktop::COPYDATASTRUCT*>(frame.LParam());
        EXPECT_EQ(data->dwData, 0u);
        ASSERT_EQ(data->cbData, text.size() + 1);
        const auto* bytes = static_cast<const char*>(data->lpData);
        EXPECT_EQ(std::memcmp(bytes, text.data(), text.size()), 0);
        EXPECT_EQ(bytes[text.size()], '\0');
    }
}

// Each control byte becomes "\x" with two uppercase hex digits, so "\n" becomes "\x0A". WindowName
// pads the handle to eight uppercase hex digits.
TEST(Transcript, OneLinePerTextMarkedByDirection) {
    EXPECT_EQ(ReceivedLine("PING"), "<< PING");
    EXPECT_EQ(SentLine("PONG"), ">> PONG");
    EXPECT_EQ(NoticeLine("attached to window 0x00000001"), "# attached to window 0x00000001");
    // Control characters would break the one-line form.
    EXPECT_EQ(ReceivedLine("A\nB\rC\tD"), "<< A\\x0AB\\x0DC\\x09D");
    EXPECT_EQ(SentLine("caf\xE9"), ">> caf\xE9");  // 8-bit text stays as it is
    EXPECT_EQ(WindowName(0x0013A2F0), "0x0013A2F0");
}

// A partial line is held across Feed calls. Feed splits on "\n", drops the "\r" before it and
// keeps empty lines. Finish returns the unended remainder once, then nothing.
TEST(LineSplitter, LinesAcrossReads) {
    LineSplitter splitter;
    EXPECT_EQ(splitter.Feed("CALL 1 STA"), std::vector<std::string>{});
    EXPECT_EQ(splitter.Feed("TUS INPROGRESS\r\nPONG\n\nUSER"),
              (std::vector<std::string>{"CALL 1 STATUS INPROGRESS", "PONG", ""}));
    EXPECT_EQ(splitter.Finish(), std::vector<std::string>{"USER"});
    EXPECT_EQ(splitter.Finish(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tolvane::phone
