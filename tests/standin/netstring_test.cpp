// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netstring.h"

namespace standin {
namespace {

// The format is the decimal length, a colon, the payload and a comma; the length counts NUL bytes
// too.
TEST(Netstring, Encodes) {
    EXPECT_EQ(EncodeNetstring(""), "0:,");
    EXPECT_EQ(EncodeNetstring("hello world!"), "12:hello world!,");
    EXPECT_EQ(EncodeNetstring(std::string("a\0b", 3)), std::string("3:a\0b,", 6));
}

// Chunks are fed in order; failed is the expected value of Failed() at the end.
struct Stream {
    const char* name;
    std::vector<std::string> chunks;  // fed one after the other
    std::vector<std::string> payloads;
    bool failed;
};

void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }

class NetstringStreams : public testing::TestWithParam<Stream> {};

TEST_P(NetstringStreams, CutIntoPayloads) {
    // A 16-byte limit, so a declared 17 fails as soon as its colon is read, before any payload
    // arrives.
    NetstringReader reader(16);
    std::vector<std::string> payloads;
    for (const auto& chunk : GetParam().chunks)
        for (auto& payload : reader.Feed(chunk)) payloads.push_back(std::move(payload));
    EXPECT_EQ(payloads, GetParam().payloads);
    EXPECT_EQ(reader.Failed(), GetParam().failed) << reader.Error();
}

// In "split everywhere", the digits "1" and "4" join into 14, which is the ten bytes {"a":true}
// plus "1234". A comma inside a payload is covered by its length. After a failure, even valid
// input yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Framing, NetstringStreams,
    testing::Values(
        Stream{"one", {"5:hello,"}, {"hello"}, false}, Stream{"two in one read", {"1:a,2:bc,"}, {"a", "bc"}, false},
        Stream{"empty payload", {"0:,"}, {""}, false},
        Stream{
            "split everywhere", {"1", "4:{\"a\":", "true}12", "3", "4,3:x", "yz,"}, {"{\"a\":true}1234", "xyz"}, false},
        Stream{"length split from colon", {"3", ":abc,"}, {"abc"}, false},
        Stream{"incomplete stays buffered", {"5:hel"}, {}, false},
        Stream{"payload with a comma and colon", {"4:a,:b,"}, {"a,:b"}, false},
        Stream{"no comma", {"3:abcd"}, {}, true}, Stream{"good then bad", {"1:a,x:"}, {"a"}, true},
        Stream{"no length", {":abc,"}, {}, true}, Stream{"leading zero", {"03:abc,"}, {}, true},
        Stream{"too long", {"17:"}, {}, true}, Stream{"too long by digits alone", {"99999999999999999999"}, {}, true},
        Stream{"nothing after a failure", {"x", "1:a,"}, {}, true}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace standin
