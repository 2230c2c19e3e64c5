// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/media_silence.h"

namespace tolvane::phone {

// Starts a fresh run: shown_ is cleared so no Flowing is owed from an earlier silence, but lost_
// stays set, so a call once given up stays given up.
void MediaSilence::Expect(std::uint64_t packets, Clock::time_point now) {
    expecting_ = true;
    shown_ = false;
    packets_ = packets;
    lastHeard_ = now;
}

void MediaSilence::Pause() {
    expecting_ = false;
    shown_ = false;
}

// Any rise in the count counts as heard. Flowing is told only when Silent was told before it.
MediaSilence::Change MediaSilence::Observe(std::uint64_t packets, Clock::time_point now) {
    if (!expecting_ || lost_) return Change::None;
    if (packets > packets_) {
        packets_ = packets;
        lastHeard_ = now;
        if (!shown_) return Change::None;
        shown_ = false;
        return Change::Flowing;
    }
    // Lost is checked before Silent, so a count that stops for 30 s between two looks gives Lost
    // without a Silent first; at 12 s silent and not yet shown, Silent is told once.
    const auto silent = SilentFor(now);
    if (silent >= kGiveUpAfter) {
        lost_ = true;
        return Change::Lost;
    }
    if (silent >= kShowAfter && !shown_) {
        shown_ = true;
        return Change::Silent;
    }
    return Change::None;
}

std::chrono::seconds MediaSilence::SilentFor(Clock::time_point now) const {
    // A `now` earlier than the last packet, or no run under way, gives zero rather than a negative
    // span.
    if (!expecting_ || now < lastHeard_) return std::chrono::seconds{0};
    return std::chrono::duration_cast<std::chrono::seconds>(now - lastHeard_);
}

}  // namespace tolvane::phone
