// SPDX-License-Identifier: GPL-3.0-or-later
// Which datagrams may go on into a call: from its peer, address and port,
// or STUN; nothing before the peer is known.

#include "tools/skype-standin/media_source.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace tolvane::phone {
namespace {

// "1.2.3.4:5" or "[::1]:5" as a socket address.
sockaddr_storage Address(const std::string& text, socklen_t& length) {
    sockaddr_storage s{};
    // rfind takes the port's colon, skipping the colons inside an IPv6 address.
    const auto colon = text.rfind(':');
    const auto port = htons(static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1))));
    if (text.front() == '[') {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(s);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = port;
        // For "[::1]:5", the colon is at 5, so substr(1, 3) is "::1" without its brackets. The
        // length is set to the family's own struct size.
        EXPECT_EQ(::inet_pton(AF_INET6, text.substr(1, colon - 2).c_str(), &in6.sin6_addr), 1) << text;
        length = sizeof in6;
    } else {
        auto& in = reinterpret_cast<sockaddr_in&>(s);
        in.sin_family = AF_INET;
        in.sin_port = port;
        EXPECT_EQ(::inet_pton(AF_INET, text.substr(0, colon).c_str(), &in.sin_addr), 1) << text;
        length = sizeof in;
    }
    return s;
}

// 172 zero bytes except the first, enough to look like an RTP packet and not STUN.
const std::vector<std::uint8_t> kRtp = [] {
    std::vector<std::uint8_t> p(172, 0);
    p[0] = 0x80;  // version 2, PCMU
    return p;
}();
// Twenty bytes: a zero message length, the STUN magic cookie at bytes 4 to 7, then a 12-byte
// transaction id.
const std::vector<std::uint8_t> kStun = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1,  2,
                                         3,    4,    5,    6,    7,    8,    9,    10,   11, 12};

// Address and port must both match. An IPv4-mapped IPv6 address equals its IPv4 form in either
// order. RTP passes only from the matching endpoint.
TEST(MediaSource, OnlyThePeersAddressAndPort) {
    struct Case {
        std::string from, peer;
        bool same;
    };
    const Case cases[] = {
        {"127.0.0.1:40000", "127.0.0.1:40000", true},
        {"127.0.0.1:40002", "127.0.0.1:40000", false},  // another socket of the same host
        {"127.0.0.2:40000", "127.0.0.1:40000", false},
        {"[::ffff:192.0.2.7]:7078", "192.0.2.7:7078", true},  // a dual-stack socket's view
        {"192.0.2.7:7078", "[::ffff:192.0.2.7]:7078", true},
        {"[::ffff:192.0.2.8]:7078", "192.0.2.7:7078", false},
        {"[2001:db8::1]:7078", "[2001:db8::1]:7078", true},
        {"[2001:db8::2]:7078", "[2001:db8::1]:7078", false},
        {"[2001:db8::1]:7079", "[2001:db8::1]:7078", false},
    };
    for (const auto& c : cases) {
        socklen_t fromLength = 0, peerLength = 0;
        const auto from = Address(c.from, fromLength);
        const auto peer = Address(c.peer, peerLength);
        const auto* f = reinterpret_cast<const sockaddr*>(&from);
        const auto* p = reinterpret_cast<const sockaddr*>(&peer);
        EXPECT_EQ(SameEndpoint(f, fromLength, p, peerLength), c.same) << c.from << " " << c.peer;
        EXPECT_EQ(FromTheCall(kRtp.data(), kRtp.size(), f, fromLength, p, peerLength), c.same) << c.from;
        // Connectivity checks pass from anywhere; they carry no audio.
        EXPECT_TRUE(FromTheCall(kStun.data(), kStun.size(), f, fromLength, p, peerLength)) << c.from;
    }
}

// A zero length on either side is never the same endpoint, so RTP is refused while the peer is
// still unset.
TEST(MediaSource, NothingBeforeThePeerIsKnown) {
    socklen_t length = 0;
    const auto from = Address("127.0.0.1:40000", length);
    const sockaddr_storage unknown{};
    const auto* f = reinterpret_cast<const sockaddr*>(&from);
    EXPECT_FALSE(FromTheCall(kRtp.data(), kRtp.size(), f, length, reinterpret_cast<const sockaddr*>(&unknown), 0));
    EXPECT_FALSE(SameEndpoint(f, length, f, 0));
    EXPECT_FALSE(SameEndpoint(f, 0, f, length));
}

// Nineteen bytes is one short of the 20-byte header. A first byte of 0x80 is refused even with the
// cookie in place.
TEST(MediaSource, WhatIsStun) {
    EXPECT_TRUE(IsStun(kStun.data(), kStun.size()));
    EXPECT_FALSE(IsStun(kStun.data(), 19));  // shorter than its header
    EXPECT_FALSE(IsStun(kRtp.data(), kRtp.size()));
    auto rtpWithCookie = kStun;
    rtpWithCookie[0] = 0x80;  // an RTP packet whose timestamp happens to be the cookie
    EXPECT_FALSE(IsStun(rtpWithCookie.data(), rtpWithCookie.size()));
}

}  // namespace
}  // namespace tolvane::phone
