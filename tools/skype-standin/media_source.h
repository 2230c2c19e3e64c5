// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Media only from the call. liblinphone plays whatever reaches a call's RTP
// port, from anyone: another user of this computer, or anyone on the
// network, could speak into the operator's call. The pieces here decide
// which packets come from the call's peer; media_source_guard.h puts them
// in front of the call's audio stream.

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

namespace tolvane::phone {

// Whether `from` is `peer`, address and port. An IPv4-mapped IPv6 address
// (a dual-stack socket's view) is the same as its IPv4 self.
bool SameEndpoint(const sockaddr* from, socklen_t fromLength, const sockaddr* peer, socklen_t peerLength);

// Whether a datagram is a STUN message (RFC 5389: two zero bits, then the
// magic cookie 0x2112A442 at offset 4). Connectivity checks come from
// addresses other than the peer's media address and carry no audio; they
// are let through to the library, which checks their integrity itself.
bool IsStun(const std::uint8_t* data, std::size_t size);

// Whether a datagram received from `from` may go on into the call, whose
// media was negotiated with `peer` (peerLength 0: not yet known, and then
// nothing may).
bool FromTheCall(const std::uint8_t* data, std::size_t size, const sockaddr* from, socklen_t fromLength,
                 const sockaddr* peer, socklen_t peerLength);

}  // namespace tolvane::phone
