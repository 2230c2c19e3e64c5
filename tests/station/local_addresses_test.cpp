// SPDX-License-Identifier: GPL-3.0-or-later
// The local address list the window fills in as it is made (FormCreate).
#include "station/local_addresses.h"

#include "tests/support/case_name.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Packs four octets into one host-order value with the first octet most significant, e.g. ip(10,
// 0, 0, 5) is 0x0A000005; each octet is taken to be below 256, as nothing masks it.
constexpr std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// One table row: the raw addresses given to addressListLines and the dotted lines it must return
// for them.
struct Case {
    const char* name;
    std::vector<std::uint32_t> addresses;
    QStringList lines;
};

class AddressList : public ::testing::TestWithParam<Case> {};

TEST_P(AddressList, SortedFilteredDotted) {
    EXPECT_EQ(tolvane::addressListLines(GetParam().addresses), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressList,
    ::testing::Values(Case{"none", {}, {}}, Case{"loopback only", {ip(127, 0, 0, 1)}, {}},
                      Case{"no address and loopback", {ip(0, 0, 0, 0), ip(127, 0, 0, 1), ip(127, 1, 2, 3)}, {}},
                      Case{"no leading zeros", {ip(10, 0, 0, 5)}, {"10.0.0.5"}},
                      Case{"numeric, first octet most significant",
                           {ip(192, 168, 1, 20), ip(127, 0, 0, 1), ip(10, 0, 0, 5), ip(9, 255, 255, 255),
                            ip(172, 16, 0, 1), ip(0, 1, 2, 3), ip(192, 168, 1, 3), ip(255, 255, 255, 255)},
                           {"9.255.255.255", "10.0.0.5", "172.16.0.1", "192.168.1.3", "192.168.1.20",
                            "255.255.255.255"}},
                      Case{"one and 126 are listed",
                           {ip(126, 0, 0, 1), ip(1, 0, 0, 1), ip(128, 0, 0, 1)},
                           {"1.0.0.1", "126.0.0.1", "128.0.0.1"}}),
    tolvane::testing::CaseName());

// The host's addresses as Qt's network module reads them (netlink, not
// getifaddrs): the same set, whatever the machine has, even none at all.
std::vector<std::uint32_t> addressesSeenByQt() {
    std::vector<std::uint32_t> addresses;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())  // up or not
        for (const QNetworkAddressEntry& e : i.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) addresses.push_back(e.ip().toIPv4Address());
    // Sorted, so that the comparison does not depend on the order interfaces or entries come in.
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

TEST(MachineAddresses, EveryIPv4AddressOfTheHost) {
    std::vector<std::uint32_t> found = tolvane::machineIPv4Addresses();
    // No order of machineIPv4Addresses is assumed, so it is sorted before the comparison.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, addressesSeenByQt());
}

TEST(MachineAddresses, ListedWithoutLoopback) {
    QStringList expected;
    for (const std::uint32_t a : addressesSeenByQt()) {
        // The same filter as the table, applied to Qt's numerically sorted set, so the expected
        // lines also come out in numeric order.
        if ((a >> 24) == 0 || (a >> 24) == 127) continue;
        expected << QHostAddress(a).toString();
    }
    EXPECT_EQ(tolvane::localAddressLines(), expected);
}

}  // namespace
