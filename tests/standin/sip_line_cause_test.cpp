// SPDX-License-Identifier: GPL-3.0-or-later
// Why the line is down, as the phone tells the window beside CONNSTATUS, and
// the ring it plays for a call coming in.
#include "tools/skype-standin/sip_line_cause.h"

#include "tools/skype-standin/command_responder.h"
#include "tools/skype-standin/ring_tone.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace tolvane::phone {
namespace {

// Covers three reports the phone makes. LineCauseWords turns a registration report into cause
// words, CommandResponder appends TOLVANE_CAUSE lines after each CONNSTATUS answer, and
// RingToneWav builds the ring as a WAV file. The first test walks a table of registration phases
// and SIP answers. The second sets causes on a responder and reads them back through GET
// CONNSTATUS. The third parses the WAV header bytes with Le and checks the samples against the
// ring and silence lengths.
TEST(SipLineCause, EachRefusalHasItsWords) {
    struct Case {
        RegistrationPhase phase;
        int code;
        std::string phrase;
        std::string tlsHost;
        bool certificate;
        std::string words;
    };
    // Only a failed phase gives a cause. 401, 403 and 407 give CREDENTIALS, and 404 gives
    // UNKNOWN_USER; no code, 408 or 503 gives UNREACHABLE; each of these names the account. The
    // TLS cases name the host instead. Any other code gives REFUSED with the code and phrase,
    // where CR and LF each become one space, hence the two spaces in "Interval  Too Brief".
    const Case cases[] = {
        {RegistrationPhase::Registered, 200, "OK", "", false, "NONE"},
        {RegistrationPhase::Registering, 0, "", "", false, "NONE"},
        // A registration cleared on the way out is no fault.
        {RegistrationPhase::Cleared, 0, "", "", false, "NONE"},
        {RegistrationPhase::Failed, 401, "Unauthorized", "", false, "CREDENTIALS sip:alice@pbx"},
        {RegistrationPhase::Failed, 403, "Forbidden", "", false, "CREDENTIALS sip:alice@pbx"},
        {RegistrationPhase::Failed, 407, "Proxy Authentication Required", "", false, "CREDENTIALS sip:alice@pbx"},
        {RegistrationPhase::Failed, 404, "Not Found", "", false, "UNKNOWN_USER sip:alice@pbx"},
        {RegistrationPhase::Failed, 0, "", "", false, "UNREACHABLE sip:alice@pbx"},
        {RegistrationPhase::Failed, 408, "Request Timeout", "", false, "UNREACHABLE sip:alice@pbx"},
        {RegistrationPhase::Failed, 503, "Service Unavailable", "", false, "UNREACHABLE sip:alice@pbx"},
        {RegistrationPhase::Failed, 0, "", "pbx:5061", true, "CERTIFICATE pbx:5061"},
        {RegistrationPhase::Failed, 0, "no TLS 1.2", "pbx:5061", false, "OLD_TLS pbx:5061"},
        // The registrar's own phrase, kept on one line.
        {RegistrationPhase::Failed, 423, "Interval\r\nToo Brief", "", false, "REFUSED 423 Interval  Too Brief"},
        {RegistrationPhase::Failed, 420, "", "", false, "REFUSED 420"},
    };
    for (const auto& c : cases) {
        // Field order is phase, account URI, code, phrase, TLS host, certificate flag; the account
        // is the same in every row.
        const RegistrationReport report{c.phase, "sip:alice@pbx", c.code, c.phrase, c.tlsHost, c.certificate};
        // The streamed code and phrase identify which row failed.
        EXPECT_EQ(LineCauseWords(report), c.words) << c.code << " " << c.phrase;
    }
}

TEST(SipLineCause, ToldAfterEveryAnswerToConnStatus) {
    CommandResponder responder("tolvane", 8);
    // A fresh responder answers ONLINE with no cause lines after it.
    EXPECT_EQ(responder.Respond("GET CONNSTATUS"), (std::vector<std::string>{"CONNSTATUS ONLINE"}));
    responder.SetConnectionStatus("OFFLINE");
    responder.SetCause("LINE", "CREDENTIALS sip:alice@pbx");
    responder.SetCause("AUDIO", "NO_DEVICE");
    // Each cause set adds one line after the status; AUDIO comes before LINE even though LINE was
    // set first.
    EXPECT_EQ(responder.Respond("GET CONNSTATUS"),
              (std::vector<std::string>{"CONNSTATUS OFFLINE", "TOLVANE_CAUSE AUDIO NO_DEVICE",
                                        "TOLVANE_CAUSE LINE CREDENTIALS sip:alice@pbx"}));
    responder.SetCause("LINE", "NONE");
    // Setting NONE replaces the words rather than removing the LINE cause, so its line is still
    // last.
    EXPECT_EQ(responder.Respond("GET CONNSTATUS").back(), "TOLVANE_CAUSE LINE NONE");
}

// Reads `size` bytes at `at` as a little-endian number by shifting in from the highest byte down;
// bytes 01 02 give 0x0201, which is 513. The unsigned char cast keeps bytes above 0x7F from
// sign-extending.
std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int n = size - 1; n >= 0; --n) value = value << 8 | static_cast<unsigned char>(bytes[at + n]);
    return value;
}

TEST(RingTone, APlayableRingThenSilence) {
    const std::string wav = RingToneWav();
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size field counts everything after its own eight header bytes.
    EXPECT_EQ(Le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le(wav, 20, 2), 1u);  // PCM
    EXPECT_EQ(Le(wav, 22, 2), 1u);  // mono
    EXPECT_EQ(Le(wav, 24, 4), std::uint32_t(kRingRate));
    // Offset 34 holds bits per sample; 16-bit mono makes each sample two bytes, which is why the
    // data size is halved below.
    EXPECT_EQ(Le(wav, 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    const std::size_t samples = Le(wav, 40, 4) / 2;
    // The data chunk must run exactly to the end of the file, with nothing after it.
    ASSERT_EQ(44 + samples * 2, wav.size());
    EXPECT_EQ(samples, std::size_t(kRingRate * (kRingMs + kRingSilenceMs) / 1000));
    // The cast to int16_t restores the sign of each 16-bit sample.
    const auto sample = [&](std::size_t n) { return static_cast<std::int16_t>(Le(wav, 44 + 2 * n, 2)); };
    // Loud while it rings, no click where it starts and stops, silent after.
    const std::size_t sounding = std::size_t(kRingRate) * kRingMs / 1000;
    double sum = 0;
    for (std::size_t n = 0; n < sounding; ++n) sum += double(sample(n)) * sample(n);
    // The root mean square over the ringing part must exceed 5000 of a possible 32767.
    EXPECT_GT(std::sqrt(sum / double(sounding)), 5000.0);
    EXPECT_LT(std::abs(sample(1)), 2000);
    EXPECT_LT(std::abs(sample(sounding - 1)), 2000);
    // ASSERT stops at the first non-zero sample in the silence and prints its index.
    for (std::size_t n = sounding; n < samples; ++n) ASSERT_EQ(sample(n), 0) << n;
}

}  // namespace
}  // namespace tolvane::phone
