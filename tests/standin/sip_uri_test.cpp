// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_uri.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tolvane::phone {
namespace {

// Tests the SIP URI helpers: encoding a name into a user part, building a call target or a reason
// it cannot be built, parsing a host with an optional port, telling loopback hosts, and getting a
// caller's handle back out of a URI. Each test runs a table of inputs and streams the input on
// failure.
TEST(SipUri, UserPartKeepsWhatSipAllowsAndEncodesTheRest) {
    // Letters, digits and the listed punctuation stay as they are. ':', '@', '%', space, angle
    // brackets, quotes, '#' and each non-ASCII byte become %XX in uppercase hex, so the two UTF-8
    // bytes of the umlaut become two escapes.
    const std::pair<std::string, std::string> cases[] = {
        {"echo123", "echo123"},
        {"anna.hartmann", "anna.hartmann"},
        {"dr_lindqvist-2", "dr_lindqvist-2"},
        {"+4912345", "+4912345"},
        {"a!~*'()&=+$,;?/b", "a!~*'()&=+$,;?/b"},
        {"live:anna", "live%3Aanna"},
        {"a@b", "a%40b"},
        {"50%", "50%25"},
        {"x y", "x%20y"},
        {"<sip>", "%3Csip%3E"},
        {"\"q\"", "%22q%22"},
        {"J\xC3\xBCrgen", "J%C3%BCrgen"},
        {"a#b", "a%23b"},
    };
    for (const auto& [name, user] : cases) EXPECT_EQ(EncodeSipUser(name), user) << name;
}

TEST(SipUri, TargetUriOrWhyNot) {
    const SipHostPort domain{"127.0.0.1", 5070};
    EXPECT_EQ(SipTargetUri("echo123", domain).uri, "sip:echo123@127.0.0.1:5070");
    // Port 0 leaves the port out of the URI, and a bracketed IPv6 host keeps its brackets.
    EXPECT_EQ(SipTargetUri("live:anna", SipHostPort{"pbx.example.org", 0}).uri, "sip:live%3Aanna@pbx.example.org");
    EXPECT_EQ(SipTargetUri("echo123", SipHostPort{"[::1]", 5060}).uri, "sip:echo123@[::1]:5060");
    for (const std::string& bad : {std::string(), std::string("a\nb"), std::string("a\tb"), std::string("a\x7F"),
                                   std::string("a\0b", 3), std::string(300, 'x'), std::string(100, '%')}) {
        const SipTarget target = SipTargetUri(bad, domain);
        EXPECT_EQ(target.uri, "") << bad;
        // A refused name gives an empty URI and always a non-empty reason.
        EXPECT_NE(target.reason, "") << bad;
    }
}

TEST(SipUri, HostAndPort) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::string, int>> parsed;
    };
    // A port must be digits from 1 to 65535, so empty, 0, out of range, signed or partly numeric
    // ports fail. Spaces, '@', a leading hyphen and parameters fail too, and an IPv6 host must be
    // bracketed, with ':' right before any port.
    const Case cases[] = {
        {"127.0.0.1", std::pair<std::string, int>{"127.0.0.1", 0}},
        {"127.0.0.1:5070", std::pair<std::string, int>{"127.0.0.1", 5070}},
        {"pbx.example.org", std::pair<std::string, int>{"pbx.example.org", 0}},
        {"pbx-2.example.org:65535", std::pair<std::string, int>{"pbx-2.example.org", 65535}},
        {"[::1]", std::pair<std::string, int>{"[::1]", 0}},
        {"[::1]:5060", std::pair<std::string, int>{"[::1]", 5060}},
        {"", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:50x", std::nullopt},
        {"host:-1", std::nullopt},
        {"ho st", std::nullopt},
        {"a@b", std::nullopt},
        {"-host", std::nullopt},
        {"host;transport=tcp", std::nullopt},
        {"[::1", std::nullopt},
        {"[zz]", std::nullopt},
        {"[::1]5060", std::nullopt},
        {"::1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseSipHostPort(c.text);
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->host, c.parsed->first) << c.text;
        EXPECT_EQ(parsed->port, c.parsed->second) << c.text;
        // Text() must reproduce the input exactly, so a port of 0 is written as no port.
        EXPECT_EQ(parsed->Text(), c.text) << c.text;
    }
}

TEST(SipUri, Loopback) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "[::1]"}) EXPECT_TRUE(IsLoopbackHost(host)) << host;
    for (const char* host : {"10.0.0.1", "pbx.example.org", "[2001:db8::1]", "128.0.0.1"})
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
}

TEST(SipUri, HandleOfACaller) {
    // The handle is the user part with escapes decoded, any password after ':' dropped and
    // anything after the host ignored. An escape is left as written when it is incomplete (%2) or
    // would decode to a control character (%0A). With no user part, the host and port are
    // returned, and a tel: URI gives its number.
    const std::pair<std::string, std::string> cases[] = {
        {"sip:sipp@127.0.0.1:5071", "sipp"},
        {"sip:alice@pbx.example.org;transport=tcp", "alice"},
        {"sips:bob@example.org", "bob"},
        {"sip:live%3Aanna@host", "live:anna"},
        {"sip:+4912345@gw", "+4912345"},
        {"sip:carol:secret@host", "carol"},
        {"sip:a%0Ab@host", "a%0Ab"},  // a decoded line break would split a text
        {"sip:a%2@host", "a%2"},
        {"sip:127.0.0.1:5071", "127.0.0.1:5071"},
        {"tel:+4912345", "+4912345"},
    };
    for (const auto& [uri, handle] : cases) EXPECT_EQ(HandleFromSipUri(uri), handle) << uri;
}

}  // namespace
}  // namespace tolvane::phone
