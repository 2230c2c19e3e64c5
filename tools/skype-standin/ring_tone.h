// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The ring of a call coming in, made here rather than shipped: one ring of
// a telephone bell (440 Hz and 480 Hz together, as North American phones
// ring), 16-bit mono PCM in a WAV file, which liblinphone repeats with a
// pause while the call rings.

#include <string>

namespace tolvane::phone {

inline constexpr int kRingRate = 8000;      // samples per second
inline constexpr int kRingMs = 1600;        // the ring itself
inline constexpr int kRingSilenceMs = 400;  // and a pause after it

// The WAV file's bytes.
std::string RingToneWav();

}  // namespace tolvane::phone
