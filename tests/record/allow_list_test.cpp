// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses, CIDR networks and the allow list, IPv4, IPv6 and IPv4-mapped.
#include "record/allow_list.h"

#include <gtest/gtest.h>

using tolvane::AllowList;
using tolvane::IpAddress;
using tolvane::parseIpAddress;
using tolvane::parseIpNetwork;

namespace {

// Uses EXPECT rather than ASSERT because the helper returns a value. On a parse failure it reports
// the text and carries on with a default IpAddress.
IpAddress ip(const char* text) {
    const auto a = parseIpAddress(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(IpAddress{});
}

TEST(IpNetwork, ParsesWhatIsANetworkAndNothingElse) {
    struct Case {
        const char* text;
        const char* normal;  // nullptr: refused
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1/32"},
        {"10.0.0.0/8", "10.0.0.0/8"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"192.168.1.128/25", "192.168.1.128/25"},
        {"::1", "::1/128"},
        {"fd00::/8", "fd00::/8"},
        {"FE80::/10", "fe80::/10"},
        {"::/0", "::/0"},
        {"::ffff:10.0.0.0/104", "10.0.0.0/8"},
        {"10.0.0.1/8", nullptr},  // host bits set
        {"fd00::1/8", nullptr},
        {"10.0.0.0/33", nullptr},
        {"::/129", nullptr},
        {"10.0.0.0/", nullptr},
        {"10.0.0.0/-1", nullptr},
        {"10.0.0.0/8x", nullptr},
        {"10.0.0.0/ 8", nullptr},
        {"10.0.0.300", nullptr},
        {"10.0.0", nullptr},
        {"010.0.0.1", nullptr},
        {"host.example", nullptr},
        {"fe80::1%eth0", nullptr},
        {"[::1]", nullptr},
        {"", nullptr},
        {" 10.0.0.1", nullptr},
    };
    for (const Case& c : cases) {
        const auto n = parseIpNetwork(c.text);
        if (c.normal) {
            ASSERT_TRUE(n) << c.text;
            EXPECT_EQ(n->text(), c.normal) << c.text;
        } else {
            // The streamed text is evaluated only when the expectation fails, that is, when n has
            // a value, so n->text() is reached only then.
            EXPECT_FALSE(n) << c.text << " taken as " << n->text();
        }
    }
}

TEST(AllowList, MatchesPeersOfItsNetworksOnly) {
    const AllowList list({*parseIpNetwork("10.1.0.0/16"), *parseIpNetwork("127.0.0.2"), *parseIpNetwork("fd00:1::/32"),
                          *parseIpNetwork("192.168.7.96/27")});
    struct Case {
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {"10.1.0.0", true},          {"10.1.255.255", true},  {"10.2.0.1", false},       {"127.0.0.2", true},
        {"127.0.0.1", false},        {"127.0.0.3", false},    {"192.168.7.96", true},    {"192.168.7.127", true},
        {"192.168.7.128", false},    {"192.168.7.95", false}, {"fd00:1::5", true},       {"fd00:1:ffff::1", true},
        {"fd00:2::1", false},        {"::1", false},          {"::ffff:10.1.2.3", true},  // v4-mapped peer
        {"::ffff:127.0.0.1", false}, {"::10.1.2.3", false},  // IPv4-compatible is not mapped
    };
    for (const Case& c : cases) EXPECT_EQ(list.allows(ip(c.peer)), c.allowed) << c.peer;
    // An empty list allows no one.
    EXPECT_FALSE(AllowList({}).allows(ip("127.0.0.1")));
    EXPECT_TRUE(AllowList({*parseIpNetwork("::/0")}).allows(ip("203.0.113.1"))) << "::/0 covers mapped IPv4";
}

TEST(IpAddress, TextOfMappedIsIPv4) {
    EXPECT_EQ(ip("::ffff:127.0.0.2").text(), "127.0.0.2");
    EXPECT_EQ(ip("::ffff:127.0.0.2"), ip("127.0.0.2"));
    EXPECT_EQ(ip("2001:db8::1").text(), "2001:db8::1");
    EXPECT_TRUE(IpAddress::v4(0x7f000002).isV4());
    EXPECT_EQ(IpAddress::v4(0x7f000002).v4HostOrder(), 0x7f000002u);
}

}  // namespace
