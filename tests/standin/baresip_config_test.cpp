// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "baresip_config.h"
#include "baresip_replies.h"

namespace standin {
namespace {

// Prepending "\n" lets the first line match like any other, and the trailing "\n" makes the match
// whole-line only. For example, "module\tg711" would not match a "module\tg711.so" line. A last
// line with no newline after it never matches.
bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// One audio row: source, device and record fill the matching BaresipSetup fields. Each entry in
// present must appear as a whole line. Each entry in absent must not appear anywhere, even inside
// another line.
struct Audio {
    const char* name;
    std::string source;
    bool device;
    std::string record;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// Lets gtest print the row's name instead of the struct's raw bytes when a case fails.
void PrintTo(const Audio& a, std::ostream* os) { *os << a.name; }

class BaresipAudio : public testing::TestWithParam<Audio> {};

// Every field except the three audio ones is fixed, so the lines checked below must appear in
// every row.
TEST_P(BaresipAudio, ModulesAndDevices) {
    const Audio& a = GetParam();
    BaresipSetup setup;
    setup.modulePath = "/usr/lib/baresip/modules";
    setup.controlPort = 4321;
    setup.sipListen = "127.0.0.1:0";
    setup.netInterface = "127.0.0.1";
    setup.audioSource = a.source;
    setup.soundDevice = a.device;
    setup.recordDir = a.record;
    const std::string text = BaresipConfigText(setup);
    // The control port 4321 must show up as a loopback listen address, and the same app, tmp and
    // g711 modules must be loaded whatever the audio.
    for (const std::string line :
         {"module_path\t/usr/lib/baresip/modules", "sip_listen\t127.0.0.1:0", "net_interface\t127.0.0.1",
          "ctrl_tcp_listen\t127.0.0.1:4321", "module_app\tctrl_tcp.so", "module_app\tmenu.so", "module_tmp\taccount.so",
          "module\tg711.so", "call_local_timeout\t120"})
        EXPECT_TRUE(HasLine(text, line)) << line << "\n" << text;
    for (const auto& line : a.present) EXPECT_TRUE(HasLine(text, line)) << line << "\n" << text;
    // A substring check, so an absent "alsa" rules out a module line, a source line and a player
    // line at once.
    for (const auto& part : a.absent) EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
    // Nothing that reads our terminal or reaches beyond the machine.
    for (const char* part : {"stdio", "cons.so", "stun", "turn", "ice.so", "0.0.0.0"})
        EXPECT_EQ(text.find(part), std::string::npos) << part;
}

// Without a source or device, no audio line is written at all. A device alone gives alsa for both
// directions. A file with no device gives an aufile source and no player. A file with a device
// gives an aufile source and an alsa player. A record directory alone adds sndfile and snd_path
// but still no player.
INSTANTIATE_TEST_SUITE_P(
    Audio, BaresipAudio,
    testing::Values(
        Audio{"NoSoundAtAll", "", false, "", {}, {"audio_source", "audio_player", "alsa", "aufile", "sndfile"}},
        Audio{"SoundDevice",
              "",
              true,
              "",
              {"module\talsa.so", "audio_source\talsa,default", "audio_player\talsa,default"},
              {"aufile"}},
        Audio{"FileToNoDevice",
              "/tmp/d/source.wav",
              false,
              "",
              {"module\taufile.so", "audio_source\taufile,/tmp/d/source.wav"},
              {"alsa", "audio_player"}},
        Audio{"FileAndDevice",
              "/tmp/d/source.wav",
              true,
              "",
              {"audio_source\taufile,/tmp/d/source.wav", "audio_player\talsa,default"},
              {"audio_source\talsa"}},
        Audio{"Recording",
              "",
              false,
              "/tmp/d/received",
              {"module\tsndfile.so", "snd_path\t/tmp/d/received"},
              {"audio_player"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BaresipConfig, WhereItListens) {
    struct Case {
        SipHostPort domain;
        std::optional<SipHostPort> listen;
        SipListen expected;
    };
    const Case cases[] = {
        {{"127.0.0.1", 5070}, std::nullopt, {"127.0.0.1:0", "127.0.0.1"}},
        {{"localhost", 0}, std::nullopt, {"127.0.0.1:0", "127.0.0.1"}},
        {{"[::1]", 5060}, std::nullopt, {"[::1]:0", "::1"}},
        {{"pbx.example.org", 0}, std::nullopt, {"0.0.0.0:0", ""}},
        {{"127.0.0.1", 5070}, SipHostPort{"127.0.0.1", 5080}, {"127.0.0.1:5080", "127.0.0.1"}},
        {{"pbx.example.org", 0}, SipHostPort{"192.0.2.7", 5060}, {"192.0.2.7:5060", "192.0.2.7"}},
        {{"pbx.example.org", 0}, SipHostPort{"0.0.0.0", 5060}, {"0.0.0.0:5060", ""}},
        {{"pbx.example.org", 0}, SipHostPort{"[::1]", 5062}, {"[::1]:5062", "::1"}},
    };
    for (const auto& c : cases) {
        const SipListen chosen = ChooseSipListen(c.domain, c.listen);
        // The domain text is streamed so a failing row can be told apart from the others.
        EXPECT_EQ(chosen.listen, c.expected.listen) << c.domain.Text();
        EXPECT_EQ(chosen.netInterface, c.expected.netInterface) << c.domain.Text();
    }
}

// A local account always carries regint=0, and a ':' in the user part is percent-encoded, so
// "live:op" becomes "live%3Aop".
TEST(BaresipConfig, AccountLines) {
    EXPECT_EQ(LocalAccountLine("tolvane.operator", "127.0.0.1"), "<sip:tolvane.operator@127.0.0.1>;regint=0");
    EXPECT_EQ(LocalAccountLine("live:op", "[::1]"), "<sip:live%3Aop@[::1]>;regint=0");

    // The first line that is neither blank nor a "#" comment wins, with surrounding spaces and the
    // CR removed. Later lines are ignored. No such line, or one with a control byte, gives
    // nullopt.
    const std::pair<std::string, std::optional<std::string>> files[] = {
        {"<sip:alice@pbx.example.org>;auth_pass=s3cret\n", "<sip:alice@pbx.example.org>;auth_pass=s3cret"},
        {"# mine\n\n   \n  <sip:a@b>;regint=60  \r\n<sip:c@d>\n", "<sip:a@b>;regint=60"},
        {"<sip:a@b>", "<sip:a@b>"},
        {"", std::nullopt},
        {"# only a comment\n", std::nullopt},
        {"<sip:a@b>\x01;x\n", std::nullopt},
    };
    for (const auto& [content, line] : files) EXPECT_EQ(AccountLineFromFile(content), line) << content;
}

// The id is taken from the "id=" token and the direction from the header. The peer URI loses its
// angle brackets and any display name before them, such as "sipp".
TEST(BaresipReplies, CallDebugText) {
    const std::string outgoing =
        "\n===== Call debug (OUTGOING) =====\n local_uri:  <sip:tolvane@127.0.0.1>\n"
        " peer_uri:   <sip:echo123@127.0.0.1:5070>\n af=AF_INET id=7c718908c1cd47d5\n direction: Outgoing\n"
        "SDP session\n";
    const auto info = ParseCallDebug(outgoing);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->id, "7c718908c1cd47d5");
    EXPECT_TRUE(info->outgoing);
    EXPECT_EQ(info->peerUri, "sip:echo123@127.0.0.1:5070");

    const auto incoming = ParseCallDebug(
        "===== Call debug (INCOMING) =====\n peer_uri:  sipp <sip:sipp@127.0.0.1:5071>\n"
        " af=AF_INET id=1-15216@127.0.0.1\n direction: Incoming\n");
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->id, "1-15216@127.0.0.1");
    EXPECT_FALSE(incoming->outgoing);
    EXPECT_EQ(incoming->peerUri, "sip:sipp@127.0.0.1:5071");

    // Text with no id, an id of "(null)", or empty text must give no call.
    EXPECT_FALSE(ParseCallDebug("\n(no active calls)\n"));
    EXPECT_FALSE(ParseCallDebug(" af=AF_INET id=(null)\n direction: Outgoing\n"));
    EXPECT_FALSE(ParseCallDebug(""));
}

// The id must follow "setting current call: " exactly, with the newline optional. "abc1234" does
// not count for "abc123", and "call not found" never counts.
TEST(BaresipReplies, CallFound) {
    EXPECT_TRUE(CallFound("setting current call: abc123\n", "abc123"));
    EXPECT_TRUE(CallFound("setting current call: abc123", "abc123"));
    EXPECT_FALSE(CallFound("call not found (id=abc123)\n", "abc123"));
    EXPECT_FALSE(CallFound("setting current call: abc1234\n", "abc123"));
    EXPECT_FALSE(CallFound("", "abc123"));
}

}  // namespace
}  // namespace standin
