// SPDX-License-Identifier: GPL-3.0-or-later
// Names of window messages on the bus.

#include "desktop/message_table.h"

#include <gtest/gtest.h>

using namespace tolvane::desktop;

namespace {

TEST(MessageTableTest, RegisteredMessagesTravelByName) {
    MessageTable table;
    const UINT attach = table.Register("SkypeControlAPIAttach");
    ASSERT_NE(attach, 0u);
    EXPECT_EQ(table.Register("SkypeControlAPIAttach"), attach);
    EXPECT_EQ(table.Register(""), 0u);
    EXPECT_EQ(table.WireName(attach), "SkypeControlAPIAttach");
    EXPECT_EQ(table.WireName(attach + 1), "");  // never given out
    const auto found = table.Find("SkypeControlAPIAttach");
    EXPECT_TRUE(found.wellFormed);
    EXPECT_EQ(found.msg, attach);
}

TEST(MessageTableTest, SystemMessagesTravelAsNumbers) {
    MessageTable table;
    EXPECT_EQ(table.WireName(WM_COPYDATA), "#74");
    EXPECT_EQ(table.WireName(0), "#0");
    EXPECT_EQ(table.WireName(0xBFFF), "#49151");
}

TEST(MessageTableTest, FindSortsWireNames) {
    MessageTable table;
    table.Register("Known");
    struct Case {
        const char* wire;
        bool wellFormed;
        std::optional<UINT> msg;
    };
    const Case cases[] = {
        {"#74", true, 74u},
        {"#0", true, 0u},
        {"#49151", true, 0xBFFFu},
        {"Unknown", true, std::nullopt},  // not registered here: reaches nobody
        {"#49152", false, std::nullopt},  // registered ids go by name
        {"#", false, std::nullopt},
        {"#-1", false, std::nullopt},
        {"#+1", false, std::nullopt},
        {"#1x", false, std::nullopt},
        {"# 1", false, std::nullopt},
        {"#99999999999999999999", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = table.Find(c.wire);
        EXPECT_EQ(found.wellFormed, c.wellFormed) << c.wire;
        EXPECT_EQ(found.msg, c.msg) << c.wire;
    }
    EXPECT_TRUE(table.Find("Known").msg.has_value());
}

TEST(MessageTableTest, RangeRunsOutWithZero) {
    MessageTable table;
    UINT last = 0;
    for (UINT i = 0; i <= kLastRegisteredMessage - kFirstRegisteredMessage; ++i)
        last = table.Register("m" + std::to_string(i));
    EXPECT_EQ(last, kLastRegisteredMessage);
    EXPECT_EQ(table.Register("one too many"), 0u);
    EXPECT_EQ(table.Register("m0"), kFirstRegisteredMessage);
}

}  // namespace
