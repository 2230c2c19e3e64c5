// SPDX-License-Identifier: GPL-3.0-or-later
// When a call's far end counts as silent, heard again or lost, from the RTP
// packet counts the phone samples once a second; and the notification that
// tells the window, as written and as read back.

#include "tools/skype-standin/media_silence.h"

#include "skype/call_media_notice.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvane::phone {
namespace {

using namespace std::chrono_literals;
using Change = MediaSilence::Change;

// A zero time point; every sample is an offset from it.
const MediaSilence::Clock::time_point t0{};

// One sample: the packet count at a second after the media started.
struct Sample {
    int second;
    std::uint64_t packets;
    // What Observe must return for this sample.
    Change change;
};

struct SilenceCase {
    const char* name;
    std::vector<Sample> samples;
};

class Silence : public ::testing::TestWithParam<SilenceCase> {};

// Counting starts from 10 packets at t0. Judging by the table, a count unchanged for 5 s is Silent
// and for 30 s is Lost.
TEST_P(Silence, ToldOnceEachWay) {
    MediaSilence silence;
    silence.Expect(10, t0);
    for (const Sample& sample : GetParam().samples)
        EXPECT_EQ(silence.Observe(sample.packets, t0 + std::chrono::seconds(sample.second)), sample.change)
            << "at " << sample.second << " s";
}

// In "silent from 5 s", the count stays at 60 from 1 s, so at 6 s it is 5 s stale and Silent, told
// once. In "heard again", 11 at 9 s is Flowing, and 12 s is only 3 s stale. In "lost is final",
// Lost comes at 31 s and later packets report nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Silence,
    ::testing::Values(
        SilenceCase{"steady", {{1, 60, Change::None}, {2, 110, Change::None}, {20, 900, Change::None}}},
        SilenceCase{"short gap unseen", {{1, 60, Change::None}, {5, 60, Change::None}, {6, 70, Change::None}}},
        SilenceCase{"silent from 5 s, told once",
                    {{1, 60, Change::None}, {6, 60, Change::Silent}, {7, 60, Change::None}, {20, 60, Change::None}}},
        SilenceCase{"heard again", {{5, 10, Change::Silent}, {9, 11, Change::Flowing}, {12, 11, Change::None}}},
        SilenceCase{
            "silent twice",
            {{5, 10, Change::Silent}, {9, 20, Change::Flowing}, {14, 20, Change::Silent}, {15, 21, Change::Flowing}}},
        SilenceCase{"nothing ever arrives",
                    {{5, 10, Change::Silent}, {29, 10, Change::None}, {30, 10, Change::Lost}, {31, 10, Change::None}}},
        SilenceCase{"lost is final", {{1, 50, Change::None}, {31, 50, Change::Lost}, {32, 90, Change::None}}},
        // The clock stepping back counts as no silence.
        SilenceCase{"clock behind", {{-3, 10, Change::None}}}),
    [](const auto& info) {
        // Characters other than letters and digits become '_', since gtest allows only those in
        // parameter names.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Observe before Expect reports nothing. Pause stops both Lost and the silent time. A new Expect
// at 50 s restarts the count: 4 s later is None, 5 s later is Silent, SilentFor at 57 s is 7 s,
// and 80 s (30 s on) is Lost.
TEST(Silence, HoldStopsTheCount) {
    MediaSilence silence;
    EXPECT_EQ(silence.Observe(0, t0 + 60s), Change::None) << "counted before the media ran";
    silence.Expect(0, t0);
    EXPECT_EQ(silence.Observe(0, t0 + 6s), Change::Silent);
    silence.Pause();
    EXPECT_EQ(silence.Observe(0, t0 + 40s), Change::None) << "a held call is not lost";
    EXPECT_EQ(silence.SilentFor(t0 + 40s), 0s);
    // Resumed: counted afresh, and told afresh.
    silence.Expect(0, t0 + 50s);
    EXPECT_EQ(silence.Observe(0, t0 + 54s), Change::None);
    EXPECT_EQ(silence.Observe(0, t0 + 55s), Change::Silent);
    EXPECT_EQ(silence.SilentFor(t0 + 57s), 7s);
    EXPECT_EQ(silence.Observe(0, t0 + 80s), Change::Lost);
}

// The seconds field appears only for Silent, and parsing the formatted text must give back the
// same notice.
TEST(CallMediaNoticeText, RoundTrips) {
    using skype::CallMedia;
    using skype::CallMediaNotice;
    const std::pair<CallMediaNotice, const char*> cases[] = {
        {{3, CallMedia::Silent, 5}, "TOLVANE_CALL_MEDIA 3 SILENT 5"},
        {{12, CallMedia::Flowing}, "TOLVANE_CALL_MEDIA 12 FLOWING"},
        {{7, CallMedia::Lost}, "TOLVANE_CALL_MEDIA 7 LOST"},
    };
    for (const auto& [notice, text] : cases) {
        EXPECT_EQ(skype::FormatCallMediaNotice(notice), text);
        EXPECT_EQ(skype::ParseCallMediaNotice(text), notice) << text;
    }
}

// Rejected forms include missing fields, a sign or non-digit id, and Silent without seconds or
// with 0. Also rejected are a unit suffix, oversized numbers, an unknown state, trailing text
// after LOST and a lowercase prefix.
TEST(CallMediaNoticeText, AnythingElseIsNotOne) {
    for (const char* text :
         {"", "CALL 3 STATUS INPROGRESS", "TOLVANE_CALL_MEDIA", "TOLVANE_CALL_MEDIA 3", "TOLVANE_CALL_MEDIA x SILENT 5",
          "TOLVANE_CALL_MEDIA -3 LOST", "TOLVANE_CALL_MEDIA +3 LOST", "TOLVANE_CALL_MEDIA 3 SILENT",
          "TOLVANE_CALL_MEDIA 3 SILENT 0", "TOLVANE_CALL_MEDIA 3 SILENT 5s", "TOLVANE_CALL_MEDIA 3 SILENT 999999999",
          "TOLVANE_CALL_MEDIA 3 LOUD", "TOLVANE_CALL_MEDIA 3 LOST now", "TOLVANE_CALL_MEDIA 99999999999 LOST",
          "tolvane_call_media 3 LOST"})
        EXPECT_FALSE(skype::ParseCallMediaNotice(text)) << text;
}

}  // namespace
}  // namespace tolvane::phone
