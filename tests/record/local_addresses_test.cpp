// The local address list of FormCreate step 3.
#include "record/localaddresses.h"

#include <gtest/gtest.h>

namespace {

// Packs four octets with a as the most significant byte, so ip(10, 0, 0, 5) is 0x0A000005.
// Comparing these integers orders addresses numerically, as the sorting row expects.
constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// name is also turned into the test name by the generator below.
struct Case {
    const char *name;
    std::vector<std::uint32_t> addresses;
    QStringList lines;
};

class AddressList : public ::testing::TestWithParam<Case> {};

TEST_P(AddressList, SortedFilteredDotted)
{
    EXPECT_EQ(tolvane::addressListLines(GetParam().addresses), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressList,
    ::testing::Values(
        Case{"none", {}, {}},
        Case{"loopback only", {ip(127, 0, 0, 1)}, {}},
        Case{"no address and loopback", {ip(0, 0, 0, 0), ip(127, 0, 0, 1), ip(127, 1, 2, 3)}, {}},
        Case{"no leading zeros", {ip(10, 0, 0, 5)}, {"10.0.0.5"}},
        Case{"numeric, first octet most significant",
             {ip(192, 168, 1, 20), ip(127, 0, 0, 1), ip(10, 0, 0, 5), ip(9, 255, 255, 255),
              ip(172, 16, 0, 1), ip(0, 1, 2, 3), ip(192, 168, 1, 3), ip(255, 255, 255, 255)},
             {"9.255.255.255", "10.0.0.5", "172.16.0.1", "192.168.1.3", "192.168.1.20",
              "255.255.255.255"}},
        Case{"one and 126 are listed", {ip(126, 0, 0, 1), ip(1, 0, 0, 1), ip(128, 0, 0, 1)},
             {"1.0.0.1", "126.0.0.1", "128.0.0.1"}}),
    [](const auto &info) {
        // GoogleTest test names take only letters, digits and underscores, so every other
        // character of the row name, such as a space or comma, becomes '_'.
        std::string n = info.param.name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// This runs on the real machine, whose addresses are not known in advance, so it checks only the
// form of each line.
TEST(MachineAddresses, ListedWithoutLoopback)
{
    const QStringList lines = tolvane::localAddressLines();
    for (const QString &line : lines) {
        EXPECT_FALSE(line.startsWith(QLatin1String("127."))) << line.toStdString();
        EXPECT_FALSE(line.startsWith(QLatin1String("0."))) << line.toStdString();
        // Exactly three dots rules out IPv6 text and truncated addresses.
        EXPECT_EQ(line.count(u'.'), 3) << line.toStdString();
    }
    // The machine's addresses include loopback, which is left out.
    EXPECT_LT(lines.size(), qsizetype(tolvane::machineIPv4Addresses().size()));
}

} // namespace
