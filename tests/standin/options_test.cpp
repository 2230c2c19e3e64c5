// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/error.h"
#include "tools/skype-standin/standin_options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvane::phone {
namespace {

// Tests ParseStandinOptions, which turns a list of argument strings into a result holding a help
// flag and an options struct, and StandinUsage, whose text must name each option. The tests start
// from the defaults for an empty list, then give every option both as two words and joined with
// '=', then run a table of bad command lines whose thrown Error message must contain a given
// phrase. SIP settings are tested on their own: they stay off unless --sip-domain is given, and
// the other SIP and audio options are refused without it.
TEST(StandinOptions, Defaults) {
    // An empty argument list must give the defaults checked below; attachDelay's default is left
    // unchecked here.
    const auto parsed = ParseStandinOptions({});
    EXPECT_FALSE(parsed.help);
    EXPECT_EQ(parsed.options.attach, AttachAnswer::Accept);
    // The highest protocol defaults to 8, the same value the responder tests build their responder
    // with.
    EXPECT_EQ(parsed.options.highestProtocol, 8);
    EXPECT_EQ(parsed.options.replies, ReplyTiming::After);
    EXPECT_EQ(parsed.options.currentUser, "tolvane.operator");
    EXPECT_FALSE(parsed.options.exitOnEndOfInput);
}

TEST(StandinOptions, EveryOptionInBothSpellings) {
    const auto separate = ParseStandinOptions({"--attach", "unavailable", "--attach-delay", "250", "--protocol", "5",
                                               "--replies", "during", "--user", "night.shift", "--exit-on-eof"});
    const auto joined = ParseStandinOptions({"--attach=unavailable", "--attach-delay=250", "--protocol=5",
                                             "--replies=during", "--user=night.shift", "--exit-on-eof"});
    // Looping over pointers to both results runs one set of checks on each, so the '--opt value'
    // path and the '--opt=value' path must agree on every field.
    for (const auto* parsed : {&separate, &joined}) {
        EXPECT_EQ(parsed->options.attach, AttachAnswer::Unavailable);
        // The delay is read as whole milliseconds: "250" becomes std::chrono::milliseconds(250).
        EXPECT_EQ(parsed->options.attachDelay, std::chrono::milliseconds(250));
        EXPECT_EQ(parsed->options.highestProtocol, 5);
        EXPECT_EQ(parsed->options.replies, ReplyTiming::During);
        EXPECT_EQ(parsed->options.currentUser, "night.shift");
        // --exit-on-eof is a bare flag, so it appears without a value in both spellings.
        EXPECT_TRUE(parsed->options.exitOnEndOfInput);
    }
}

TEST(StandinOptions, AttachModes) {
    // Each lower-case mode word maps to one AttachAnswer; "pending" and "refuse" are covered only
    // here.
    const std::pair<const char*, AttachAnswer> modes[] = {{"accept", AttachAnswer::Accept},
                                                          {"pending", AttachAnswer::Pending},
                                                          {"refuse", AttachAnswer::Refuse},
                                                          {"unavailable", AttachAnswer::Unavailable}};
    // Streaming the word names the mode that mapped wrongly when a check fails.
    for (const auto& [word, mode] : modes)
        EXPECT_EQ(ParseStandinOptions({"--attach", word}).options.attach, mode) << word;
}

TEST(StandinOptions, Help) {
    EXPECT_TRUE(ParseStandinOptions({"--help"}).help);
    EXPECT_TRUE(ParseStandinOptions({"-h"}).help);
    const std::string usage = StandinUsage("skype-standin");
    // The usage text is only searched for each option name, so its wording and order can change
    // freely.
    for (const char* option : {"--attach", "--attach-delay", "--protocol", "--replies", "--user", "--exit-on-eof"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// One bad command line and a fragment its error message must contain.
struct BadCommandLine {
    // The views point at string literals in the Values list below, which live for the whole run.
    std::vector<std::string_view> args;
    std::string errorPart;
};

// GoogleTest calls this to print the parameter in failure output; it joins the arguments with a
// space after each.
void PrintTo(const BadCommandLine& c, std::ostream* os) {
    for (auto arg : c.args) *os << arg << ' ';
}

class StandinOptionsRejects : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(StandinOptionsRejects, WithAClearMessage) {
    // Parsing must throw Error; if it returns, the case fails as "accepted", and an exception of
    // any other type escapes to GoogleTest and fails the test.
    try {
        ParseStandinOptions(GetParam().args);
        ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
        // Only a substring must match, so the rest of the message can change; the full message is
        // printed on a mismatch.
        EXPECT_NE(std::string(e.what()).find(GetParam().errorPart), std::string::npos) << e.what();
    }
}

// Rows cover unknown options, missing values, out-of-range or non-numeric numbers, an empty value
// after '=', bad user handles, bare flags given a value, SIP options without a domain, and a stray
// word. Where a SIP option's own check is under test, --sip-domain is given first, since without
// it the same option fails with "need --sip-domain" instead.
INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, StandinOptionsRejects,
    ::testing::Values(BadCommandLine{{"--colour"}, "Unknown option '--colour'."},
                      BadCommandLine{{"--attach"}, "Missing value after '--attach'."},
                      BadCommandLine{{"--attach", "maybe"}, "not \"maybe\""},
                      BadCommandLine{{"--attach-delay", "-1"}, "--attach-delay must be"},
                      BadCommandLine{{"--attach-delay", "1s"}, "--attach-delay must be"},
                      BadCommandLine{{"--protocol", "0"}, "--protocol must be"},
                      BadCommandLine{{"--protocol", "eight"}, "--protocol must be"},
                      BadCommandLine{{"--protocol="}, "--protocol must be"},
                      BadCommandLine{{"--replies", "soon"}, "--replies must be"},
                      BadCommandLine{{"--user", "two words"}, "--user must be"},
                      BadCommandLine{{"--user", ""}, "--user must be"},
                      BadCommandLine{{"--exit-on-eof=yes"}, "Unexpected value after '--exit-on-eof'."},
                      BadCommandLine{{"--sip-domain"}, "Missing value after '--sip-domain'."},
                      BadCommandLine{{"--sip-domain", "a b"}, "--sip-domain must be HOST or HOST:PORT"},
                      BadCommandLine{{"--sip-domain", "pbx:99999"}, "--sip-domain must be"},
                      BadCommandLine{{"--sip-domain", "sip:pbx"}, "--sip-domain must be"},
                      BadCommandLine{{"--sip-domain=127.0.0.1", "--sip-listen", "127.0.0.1"},
                                     "--sip-listen must be HOST:PORT"},
                      BadCommandLine{{"--sip-domain=127.0.0.1", "--audio-source="}, "--audio-source needs a file name"},
                      BadCommandLine{{"--audio-sink", "x.wav"}, "need --sip-domain"},
                      BadCommandLine{{"--sip-account-file", "acc"}, "need --sip-domain"},
                      BadCommandLine{{"--sip-listen", "127.0.0.1:5080"}, "need --sip-domain"},
                      BadCommandLine{{"--sip-ca-file", "ca.pem"}, "need --sip-domain"},
                      BadCommandLine{{"--sip-require-encryption"}, "need --sip-domain"},
                      BadCommandLine{{"--sip-domain=pbx", "--sip-require-encryption=yes"},
                                     "Unexpected value after '--sip-require-encryption'."},
                      BadCommandLine{{"--sip-domain=pbx", "--sip-ca-file="}, "--sip-ca-file needs a file name"},
                      BadCommandLine{{"--sip-domain=pbx", "--sip-password-from-keyring"},
                                     "--sip-password-from-keyring needs --sip-account-file"},
                      BadCommandLine{{"stray"}, "Unexpected argument 'stray'."}));

// With no arguments Enabled() is false; giving a domain is what turns SIP on.
TEST(StandinOptions, SipCallsAreOffUnlessADomainIsGiven) {
    EXPECT_FALSE(ParseStandinOptions({}).options.sip.Enabled());
    // Both spellings are mixed in one call to show they can be combined.
    const auto parsed =
        ParseStandinOptions({"--sip-domain", "127.0.0.1:5070", "--sip-account-file=acc", "--audio-source", "in.wav",
                             "--audio-sink=out.wav", "--sip-listen", "[::1]:5080"});
    const auto& sip = parsed.options.sip;
    ASSERT_TRUE(sip.Enabled());
    // domain and listen are parsed host-and-port values whose Text() gives back the written form,
    // brackets included for an IPv6 host.
    EXPECT_EQ(sip.domain->Text(), "127.0.0.1:5070");
    EXPECT_EQ(sip.accountFile, "acc");
    EXPECT_EQ(sip.audioSource, "in.wav");
    EXPECT_EQ(sip.audioSink, "out.wav");
    EXPECT_EQ(sip.listen->Text(), "[::1]:5080");
    // Options not given stay empty or false.
    EXPECT_EQ(sip.caFile, "");
    EXPECT_FALSE(sip.requireEncryption);
    EXPECT_FALSE(sip.passwordFromKeyring);
    // --sip-password-from-keyring is refused without --sip-account-file, so an account file is
    // given here.
    EXPECT_TRUE(ParseStandinOptions({"--sip-domain=pbx", "--sip-account-file=acc", "--sip-password-from-keyring"})
                    .options.sip.passwordFromKeyring);
    const auto secure =
        ParseStandinOptions({"--sip-domain=pbx", "--sip-ca-file", "ca.pem", "--sip-require-encryption"});
    EXPECT_EQ(secure.options.sip.caFile, "ca.pem");
    EXPECT_TRUE(secure.options.sip.requireEncryption);
    // The usage text must also name every SIP option.
    const std::string usage = StandinUsage("skype-standin");
    for (const char* option : {"--sip-domain", "--sip-account-file", "--audio-source", "--audio-sink", "--sip-listen",
                               "--sip-ca-file", "--sip-require-encryption", "--sip-password-from-keyring"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace tolvane::phone
