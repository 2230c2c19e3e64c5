// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/media_source.h"

#include <cstring>
#include <netinet/in.h>

namespace tolvane::phone {
namespace {

// An endpoint as IPv4 when it is one, however written.
struct Endpoint {
    // The port stays in network byte order as the sockaddr holds it. An IPv4 address fills the
    // first 4 bytes and the rest stay zero.
    int family = AF_UNSPEC;
    std::uint8_t address[16] = {};
    std::uint16_t port = 0;
};

// A null address, a length too short for its family, or any other family gives AF_UNSPEC, which
// never matches.
Endpoint EndpointOf(const sockaddr* address, socklen_t length) {
    Endpoint e;
    if (address == nullptr) return e;
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        e.family = AF_INET;
        std::memcpy(e.address, &in->sin_addr, 4);
        e.port = in->sin_port;
    } else if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        e.port = in6->sin6_port;
        // An IPv4-mapped IPv6 address keeps only its last 4 bytes as IPv4, so it equals the same
        // address given as a plain sockaddr_in.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            e.family = AF_INET;
            std::memcpy(e.address, in6->sin6_addr.s6_addr + 12, 4);
        } else {
            e.family = AF_INET6;
            std::memcpy(e.address, in6->sin6_addr.s6_addr, 16);
        }
    }
    return e;
}

}  // namespace

// The family, the port and then 4 or 16 address bytes must all agree. A `from` that cannot be read
// is never the same, even when `peer` cannot be read either.
bool SameEndpoint(const sockaddr* from, socklen_t fromLength, const sockaddr* peer, socklen_t peerLength) {
    const Endpoint a = EndpointOf(from, fromLength);
    const Endpoint b = EndpointOf(peer, peerLength);
    return a.family != AF_UNSPEC && a.family == b.family && a.port == b.port &&
           std::memcmp(a.address, b.address, a.family == AF_INET ? 4 : 16) == 0;
}

// The packet needs at least the 20-byte STUN header, its top two bits clear, and the STUN magic
// cookie in bytes 4 to 7.
bool IsStun(const std::uint8_t* data, std::size_t size) {
    return size >= 20 && (data[0] & 0xC0) == 0 && data[4] == 0x21 && data[5] == 0x12 && data[6] == 0xA4 &&
           data[7] == 0x42;
}

// A STUN packet passes whatever its source. Any other packet passes only from the peer's exact
// address and port.
bool FromTheCall(const std::uint8_t* data, std::size_t size, const sockaddr* from, socklen_t fromLength,
                 const sockaddr* peer, socklen_t peerLength) {
    return IsStun(data, size) || SameEndpoint(from, fromLength, peer, peerLength);
}

}  // namespace tolvane::phone
