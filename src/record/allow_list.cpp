// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/allow_list.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>

namespace tolvane {

namespace {
// The first twelve bytes of an IPv4-mapped IPv6 address: ten zero bytes, then 0xff 0xff.
constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
}

IpAddress IpAddress::v4(std::uint32_t hostOrder) {
    IpAddress a;
    std::memcpy(a.bytes.data(), kMappedPrefix.data(), kMappedPrefix.size());
    a.bytes[12] = std::uint8_t(hostOrder >> 24);
    a.bytes[13] = std::uint8_t(hostOrder >> 16);
    a.bytes[14] = std::uint8_t(hostOrder >> 8);
    a.bytes[15] = std::uint8_t(hostOrder);
    return a;
}

// True for any address with the mapped prefix, including one parsed from the IPv6 text
// ::ffff:a.b.c.d.
bool IpAddress::isV4() const { return std::memcmp(bytes.data(), kMappedPrefix.data(), kMappedPrefix.size()) == 0; }

std::uint32_t IpAddress::v4HostOrder() const {
    return std::uint32_t(bytes[12]) << 24 | std::uint32_t(bytes[13]) << 16 | std::uint32_t(bytes[14]) << 8 | bytes[15];
}

// The buffer fits the longest IPv6 text. An IPv4 address prints only its last four bytes.
std::string IpAddress::text() const {
    char out[INET6_ADDRSTRLEN] = {};
    if (isV4())
        inet_ntop(AF_INET, bytes.data() + 12, out, sizeof out);
    else
        inet_ntop(AF_INET6, bytes.data(), out, sizeof out);
    return out;
}

// Whole bytes are compared first, then the top `rest` bits of the next byte. An IPv4 /20 is prefix
// 116: 14 whole bytes, then mask 0xF0 on byte 14. Prefix 0 compares nothing and so contains every
// address.
bool IpNetwork::contains(const IpAddress& a) const {
    const int whole = prefix / 8;
    if (std::memcmp(a.bytes.data(), address.bytes.data(), std::size_t(whole)) != 0) return false;
    const int rest = prefix % 8;
    if (rest == 0) return true;
    const std::uint8_t mask = std::uint8_t(0xff << (8 - rest));
    return (a.bytes[std::size_t(whole)] & mask) == (address.bytes[std::size_t(whole)] & mask);
}

std::string IpNetwork::text() const {
    // For IPv4 the 96 mapped bits are taken off, so a stored 104 prints as /8.
    return address.text() + '/' + std::to_string(address.isV4() ? prefix - 96 : prefix);
}

std::optional<IpAddress> parseIpAddress(std::string_view text) {
    // Text too long to be any address is turned away before it is copied into the NUL-terminated
    // string that inet_pton needs.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string s(text);
    IpAddress a;
    in_addr v4{};
    // IPv4 is tried first. ntohl turns the network-order result into the host order that v4()
    // takes.
    if (inet_pton(AF_INET, s.c_str(), &v4) == 1) return IpAddress::v4(ntohl(v4.s_addr));
    if (inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) return a;
    return std::nullopt;
}

std::optional<IpNetwork> parseIpNetwork(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto address = parseIpAddress(text.substr(0, slash));
    if (!address) return std::nullopt;
    // An IPv4 literal's prefix counts its 32 bits; ::ffff:a.b.c.d/n is IPv6.
    const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
    // With no slash the address is its own host network: all 128 bits, which is /32 for IPv4.
    IpNetwork n{*address, 128};
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        int prefix = -1;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        if (digits.empty() || digits.size() > 3 || ec != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        if (prefix < 0 || prefix > (v4 ? 32 : 128)) return std::nullopt;
        n.prefix = v4 ? prefix + 96 : prefix;
    }
    // Host bits below the prefix make the text mean two things.
    for (int bit = n.prefix; bit < 128; ++bit)
        if (n.address.bytes[std::size_t(bit / 8)] & (0x80 >> (bit % 8))) return std::nullopt;
    return n;
}

}  // namespace tolvane
