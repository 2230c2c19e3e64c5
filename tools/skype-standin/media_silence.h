// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Whether a call's far end is still heard. Fed the count of RTP packets the
// call has received, about once a second, it tells when the silence is long
// enough to show (5 s), when sound comes back, and when the call is to be
// given up for lost (30 s: a network that drops for a while usually comes
// back within that, as softphones reckon). No clock of its own.

#include <chrono>
#include <cstdint>

namespace tolvane::phone {

class MediaSilence {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kShowAfter{5};
    static constexpr std::chrono::seconds kGiveUpAfter{30};

    enum class Change { None, Silent, Flowing, Lost };

    // The call's media runs (answered, or resumed after a hold) with
    // `packets` received so far: silence is counted from `now`.
    void Expect(std::uint64_t packets, Clock::time_point now);
    // No media is to be expected (held, not yet answered): nothing counts.
    void Pause();
    bool Expecting() const { return expecting_; }

    // The count at `now`; what changed, if anything. Lost is told once.
    Change Observe(std::uint64_t packets, Clock::time_point now);
    // How long nothing has come in, as of `now`.
    std::chrono::seconds SilentFor(Clock::time_point now) const;

private:
    bool expecting_ = false;
    bool shown_ = false;  // Silent told, Flowing not yet
    bool lost_ = false;
    std::uint64_t packets_ = 0;
    Clock::time_point lastHeard_{};
};

}  // namespace tolvane::phone
