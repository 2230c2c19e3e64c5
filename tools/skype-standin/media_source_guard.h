// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Media only from the call, on liblinphone's own streams. The library has
// no strict-source mode: each RTP and RTCP transport of a call's audio
// stream gets an endpoint of ours in front of its socket, which reads every
// datagram and passes on only those FromTheCall (media_source.h) allows;
// the rest is dropped before the jitter buffer, the speaker or --audio-sink
// sees it.

#include <atomic>
#include <cstdint>
#include <memory>

struct _LinphoneCall;

namespace tolvane::phone {

// Datagrams dropped, counted on the library's media thread.
using DroppedCount = std::shared_ptr<std::atomic<std::uint64_t>>;

// Guards the audio stream of `call`. Cheap, and idempotent per stream: call
// it at every state change, so that a stream the library makes anew (after
// a re-INVITE) is guarded before media flows on it.
void GuardMediaSource(_LinphoneCall* call, const DroppedCount& dropped);

}  // namespace tolvane::phone
