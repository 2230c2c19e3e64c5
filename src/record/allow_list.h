// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses and networks (CIDR) of IPv4 and IPv6, and the list of networks
// allowed to fetch the record. An IPv4 address is held as its IPv4-mapped
// IPv6 form, so a peer that reaches a dual-stack socket as ::ffff:a.b.c.d
// matches the IPv4 networks it belongs to. No Qt: the record service checks
// every peer against the list on its io thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct IpAddress {
    // IPv6 byte order; IPv4 as ::ffff:a.b.c.d.
    std::array<std::uint8_t, 16> bytes{};

    static IpAddress v4(std::uint32_t hostOrder);
    static IpAddress v6(const std::array<std::uint8_t, 16>& bytes) { return IpAddress{bytes}; }
    // Written as IPv4 (a.b.c.d) or IPv4-mapped IPv6 alike.
    bool isV4() const;
    // The address in host byte order; only for isV4().
    std::uint32_t v4HostOrder() const;
    // "127.0.0.1", "::1".
    std::string text() const;
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

struct IpNetwork {
    IpAddress address;
    // Prefix length over the 128 bits (an IPv4 /8 is 104 here).
    int prefix = 128;
    bool contains(const IpAddress& a) const;
    // "10.0.0.0/8", "fe80::/10".
    std::string text() const;
    friend bool operator==(const IpNetwork&, const IpNetwork&) = default;
};

// An IPv4 or IPv6 literal (no zone, no brackets, no blanks); nothing for
// any other text.
std::optional<IpAddress> parseIpAddress(std::string_view text);
// ADDRESS or ADDRESS/PREFIX (an address alone is its host network). Nothing
// for a bad address, a prefix out of range (32 for IPv4, 128 for IPv6), or
// host bits set below the prefix ("10.0.0.1/8" is not a network).
std::optional<IpNetwork> parseIpNetwork(std::string_view text);

// Who may fetch the record.
class AllowList {
public:
    explicit AllowList(std::vector<IpNetwork> networks) : networks_(std::move(networks)) {}
    bool allows(const IpAddress& peer) const {
        for (const IpNetwork& n : networks_)
            if (n.contains(peer)) return true;
        return false;
    }
    const std::vector<IpNetwork>& networks() const { return networks_; }

private:
    std::vector<IpNetwork> networks_;
};

}  // namespace tolvane
