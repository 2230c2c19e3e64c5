// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/ring_tone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tolvane::phone {
namespace {

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int n = 0; n < bytes; ++n) out += static_cast<char>((value >> (8 * n)) & 0xFF);
}

}  // namespace

std::string RingToneWav() {
    constexpr int kSamples = kRingRate * (kRingMs + kRingSilenceMs) / 1000;
    constexpr int kSounding = kRingRate * kRingMs / 1000;
    // 20 ms to rise and to fall: no click at either end.
    constexpr int kRamp = kRingRate / 50;
    constexpr std::uint32_t kDataBytes = kSamples * 2;
    std::string wav;
    wav.reserve(44 + kDataBytes);
    wav += "RIFF";
    PutLe(wav, 36 + kDataBytes, 4);
    wav += "WAVEfmt ";
    PutLe(wav, 16, 4);             // the format chunk's size
    PutLe(wav, 1, 2);              // PCM
    PutLe(wav, 1, 2);              // mono
    PutLe(wav, kRingRate, 4);      // samples per second
    PutLe(wav, kRingRate * 2, 4);  // bytes per second
    PutLe(wav, 2, 2);              // bytes per sample
    PutLe(wav, 16, 2);             // bits per sample
    wav += "data";
    PutLe(wav, kDataBytes, 4);
    for (int n = 0; n < kSamples; ++n) {
        double level = 0;
        if (n < kSounding) {
            const double t = double(n) / kRingRate;
            const double ramp = std::min({1.0, double(n) / kRamp, double(kSounding - n) / kRamp});
            level = ramp * 0.35 * (std::sin(2 * std::numbers::pi * 440 * t) + std::sin(2 * std::numbers::pi * 480 * t));
        }
        PutLe(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(level * 32767))), 2);
    }
    return wav;
}

}  // namespace tolvane::phone
