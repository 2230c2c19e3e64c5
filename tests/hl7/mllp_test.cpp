// SPDX-License-Identifier: GPL-3.0-or-later
// MLLP frames, what an ACK says, the retry pauses and the status texts.
#include "hl7/mllp.h"

#include "hl7/ack.h"
#include "hl7/send_status.h"

#include <gtest/gtest.h>

namespace tolvane::hl7 {
namespace {

using namespace std::chrono_literals;
using State = MllpDecoder::State;

// A frame is 0x0B, the message bytes unchanged, then 0x1C and CR.
TEST(Mllp, FramesWithStartByteAndEndBytes) { EXPECT_EQ(mllpFrame("MSH|x\r"), QByteArray("\x0bMSH|x\r\x1c\r")); }

// A frame is Complete only once 0x1C is followed by CR. Bytes before 0x0B are skipped and bytes
// after the frame are ignored. An end with no start, 0x1C followed by anything other than CR, or
// more than kMaxFrame bytes (whether junk or frame body) is Broken.
TEST(Mllp, DecoderTakesOneFrameInAnyPieces) {
    // Literals such as "\x0b" "A" are split because a hex escape is greedy: "\x0bA" would be read
    // as one character, not 0x0B then 'A'.
    const struct {
        const char* name;
        std::vector<QByteArray> pieces;
        State state;
        QByteArray message;
    } cases[] = {
        {"whole",
         {"\x0b"
          "A\rB\r"
          "\x1c\r"},
         State::Complete,
         "A\rB\r"},
        {"byte by byte", {"\x0b", "A", "\x1c", "\r"}, State::Complete, "A"},
        {"bytes after the frame ignored",
         {"\x0b"
          "A"
          "\x1c\r"
          "junk"},
         State::Complete,
         "A"},
        {"end byte not yet followed",
         {"\x0b"
          "A"
          "\x1c"},
         State::Incomplete,
         {}},
        {"no end yet",
         {"\x0b"
          "A\r"},
         State::Incomplete,
         {}},
        {"nothing yet", {}, State::Incomplete, {}},
        {"bytes before the start block skipped",
         {"\r\n\x00junk",
          "\x0b"
          "A"
          "\x1c\r"},
         State::Complete,
         "A"},
        {"junk without end", {"junk"}, State::Incomplete, {}},
        {"endless junk", {QByteArray(MllpDecoder::kMaxFrame + 1, 'j')}, State::Broken, {}},
        {"no start byte",
         {"A"
          "\x1c\r"},
         State::Broken,
         {}},
        {"end byte then other",
         {"\x0b"
          "A"
          "\x1c"
          "B\r"},
         State::Broken,
         {}},
        {"oversize", {"\x0b", QByteArray(MllpDecoder::kMaxFrame + 1, 'a')}, State::Broken, {}},
    };
    // Each case gets a fresh decoder, and message() is compared only for Complete cases.
    for (const auto& c : cases) {
        MllpDecoder d;
        for (const QByteArray& p : c.pieces) d.feed(p);
        EXPECT_EQ(d.state(), c.state) << c.name;
        if (c.state == State::Complete) {
            EXPECT_EQ(d.message(), c.message) << c.name;
        }
    }
}

// A fixed ACK header; each case appends its own MSA and ERR segments to it.
const QByteArray kAckHead = "MSH|^~\\&|ENGINE|HOSP|Tolvane|ER|20261213||ACK^I12^ACK|A1|P|2.4\r";

TEST(Ack, ReadsCodeControlIdAndReason) {
    using O = Ack::Outcome;
    const struct {
        const char* name;
        QByteArray tail;
        O outcome;
        QString code;
        QString id;
        QString reason;
    } cases[] = {
        {"AA", "MSA|AA|ID1\r", O::Accepted, "AA", "ID1", ""},
        {"CA", "MSA|CA|ID1\r", O::Accepted, "CA", "ID1", ""},
        {"AE with MSA-3", "MSA|AE|ID1|Unknown \\S\\ patient\r", O::Error, "AE", "ID1", "Unknown ^ patient"},
        {"AR with MSA-3", "MSA|AR|ID1|No \\F\\ please\r", O::Rejected, "AR", "ID1", "No | please"},
        {"CR", "MSA|CR|ID1|full\r", O::Rejected, "CR", "ID1", "full"},
        {"CE", "MSA|CE|ID1\r", O::Error, "CE", "ID1", ""},
        {"lower case code", "MSA|aa|ID1\r", O::Accepted, "AA", "ID1", ""},
        {"mixed case reject", "MSA|Ar|ID1|no\r", O::Rejected, "AR", "ID1", "no"},
        {"v2.4 ERR", "MSA|AR|ID1\rERR|^^^207&Application error&HL70357\r", O::Rejected, "AR", "ID1",
         "Application error"},
        {"v2.4 ERR code only", "MSA|AR|ID1\rERR|^^^207\r", O::Rejected, "AR", "ID1", "207"},
        {"v2.5 ERR-8", "MSA|AE|ID1\rERR||PID^1^5|101^Required field missing^HL70357|E||||Name is empty\r", O::Error,
         "AE", "ID1", "Name is empty"},
        {"v2.5 ERR-3", "MSA|AE|ID1\rERR||PID^1^5|101^Required field missing^HL70357|E\r", O::Error, "AE", "ID1",
         "Required field missing"},
        {"second ERR", "MSA|AE|ID1\rERR|\rERR|^^^207&Second&HL70357\r", O::Error, "AE", "ID1", "Second"},
        {"MSA-3 before ERR", "MSA|AE|ID1|first\rERR|^^^207&Second&HL70357\r", O::Error, "AE", "ID1", "first"},
        {"LF segment ends", "MSA|AA|ID1\n", O::Accepted, "AA", "ID1", ""},
    };
    for (const auto& c : cases) {
        const auto ack = parseAck(kAckHead + c.tail);
        ASSERT_TRUE(ack) << c.name;
        EXPECT_EQ(ack->outcome, c.outcome) << c.name;
        EXPECT_EQ(ack->code, c.code) << c.name;
        EXPECT_EQ(ack->controlId, c.id) << c.name;
        EXPECT_EQ(ack->reason, c.reason) << c.name;
        // The commit flag must be set exactly for the C codes (CA, CE, CR).
        EXPECT_EQ(ack->commit, c.code.startsWith(u'C')) << c.name;
    }
}

// An ACK whose header has v2.7's five encoding characters must still be read, with its fields
// landing in the usual places.
TEST(Ack, ReadsAV27HeaderWithItsFifthEncodingCharacter) {
    const auto ack = parseAck("MSH|^~\\&#|ENGINE|HOSP|||20261213||ACK^I12^ACK|A1|P|2.7\rMSA|AA|ID1\r");
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->outcome, Ack::Outcome::Accepted);
    EXPECT_EQ(ack->controlId, QStringLiteral("ID1"));
}

// A frame holding the single byte 0x15 is a commit NAK and one holding 0x06 is a commit ACK. Two
// 0x15 bytes are neither, so the block must be exactly one byte.
TEST(Mllp, CommitBlocks) {
    MllpDecoder d;
    ASSERT_EQ(d.feed("\x0b\x15\x1c\r"), State::Complete);
    EXPECT_TRUE(isNakBlock(d.message()));
    EXPECT_FALSE(isAckBlock(d.message()));
    MllpDecoder a;
    ASSERT_EQ(a.feed("\x0b\x06\x1c\r"), State::Complete);
    EXPECT_TRUE(isAckBlock(a.message()));
    EXPECT_FALSE(isNakBlock("\x15\x15"));
}

// used() counts the bytes consumed through the first frame's closing CR, so feeding what follows
// yields the next frame.
TEST(Mllp, DecoderSaysWhereTheNextFrameStarts) {
    const QByteArray two = mllpFrame("A") + mllpFrame("B");
    MllpDecoder first;
    ASSERT_EQ(first.feed(two), State::Complete);
    EXPECT_EQ(first.message(), QByteArray("A"));
    MllpDecoder second;
    ASSERT_EQ(second.feed(two.mid(first.used())), State::Complete);
    EXPECT_EQ(second.message(), QByteArray("B"));
}

// Each of these is refused: no MSA, an unknown or empty code, no MSH, or empty input.
TEST(Ack, RefusesWhatIsNotAnAck) {
    const std::pair<const char*, QByteArray> cases[] = {
        {"no MSA", kAckHead},
        {"unknown code", kAckHead + "MSA|XX|ID1\r"},
        {"empty code", kAckHead + "MSA||ID1\r"},
        {"no MSH", "MSA|AA|ID1\r"},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(parseAck(bytes)) << name;
}

// The pause is base × 2^(failures−1), capped at the maximum. Seven failures would give 64 s, so
// the result is 60 s, and 1000 failures also give 60 s.
TEST(Retry, PauseDoublesFromOneSecondToSixtySeconds) {
    const std::pair<int, std::chrono::milliseconds> cases[] = {{1, 1s},  {2, 2s},  {3, 4s},  {4, 8s},    {5, 16s},
                                                               {6, 32s}, {7, 60s}, {8, 60s}, {1000, 60s}};
    for (const auto& [failures, delay] : cases) EXPECT_EQ(retryDelay(failures, 1s, 60s), delay) << failures;
}

// Idle has no text, and Sending shows no control id. Retrying shows the waiting count, and Held
// adds the patient ID from the fifth member. Refused shows only its reason.
TEST(Status, ShortTexts) {
    using S = SendStatus::State;
    const std::pair<SendStatus, const char*> cases[] = {
        {{S::NotConfigured, {}, {}, 0}, "not configured"},
        {{S::Idle, {}, {}, 0}, ""},
        {{S::Sending, "ID7", {}, 1}, "sending..."},
        {{S::Acknowledged, "26121318040500000007", {}, 0}, "acknowledged, control id 26121318040500000007"},
        {{S::Rejected, "ID7", "Unknown patient", 0}, "rejected, control id ID7: Unknown patient"},
        {{S::Retrying, {}, {}, 3}, "queued, retrying (3 waiting)"},
        {{S::Accepted, "ID7", {}, 0}, "accepted, control id ID7"},
        {{S::Held, "ID7", "Try later", 1, "A123"}, "held by the hospital, control id ID7, patient ID A123: Try later"},
        {{S::NotSent, {}, "certificate expired", 1}, "not sent: certificate expired"},
        {{S::Discarded, "ID7", {}, 0}, "discarded, control id ID7"},
        {{S::Refused, {}, "cannot store the referral: disk full", 0}, "cannot store the referral: disk full"},
    };
    for (const auto& [status, text] : cases) EXPECT_EQ(statusText(status), QString::fromUtf8(text)) << text;
}

}  // namespace
}  // namespace tolvane::hl7
