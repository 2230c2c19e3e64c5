// SPDX-License-Identifier: GPL-3.0-or-later
// Tolvane's own notification beside the Skype API: how the media coming in
// on a call fares. The stand-in sends it to every attached program; the
// component routes texts by their first word and hands unknown ones only to
// OnCopyData, so a client that does not know it loses nothing and the API's
// own words stay as published.
//
//   TOLVANE_CALL_MEDIA <call> SILENT <seconds>   nothing heard for that long
//   TOLVANE_CALL_MEDIA <call> FLOWING            heard again
//   TOLVANE_CALL_MEDIA <call> LOST               given up: the call fails next
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::skype {

inline constexpr std::string_view kCallMediaKeyword = "TOLVANE_CALL_MEDIA";

enum class CallMedia { Silent, Flowing, Lost };

struct CallMediaNotice {
    std::int32_t callId = 0;
    CallMedia media = CallMedia::Flowing;
    int seconds = 0;  // SILENT only

    bool operator==(const CallMediaNotice&) const = default;
};

inline std::string FormatCallMediaNotice(const CallMediaNotice& notice) {
    std::string text = std::string(kCallMediaKeyword) + " " + std::to_string(notice.callId);
    switch (notice.media) {
        case CallMedia::Silent:
            return text + " SILENT " + std::to_string(notice.seconds);
        case CallMedia::Flowing:
            return text + " FLOWING";
        case CallMedia::Lost:
            return text + " LOST";
    }
    return text;
}

namespace detail {
// A plain decimal number (no sign, no spaces) within [low, high].
inline std::optional<std::int64_t> PlainNumber(std::string_view word, std::int64_t low, std::int64_t high) {
    if (word.empty() || word.size() > 10 || word.front() < '0' || word.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size() || value < low || value > high) return std::nullopt;
    return value;
}
}  // namespace detail

// The notice a text holds, or nothing when the text is anything else or
// not well formed (such a text is not ours to guess at).
inline std::optional<CallMediaNotice> ParseCallMediaNotice(std::string_view text) {
    auto next = [&text]() {
        const auto space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        return word;
    };
    if (next() != kCallMediaKeyword) return std::nullopt;
    const auto id = detail::PlainNumber(next(), 0, INT32_MAX);
    if (!id) return std::nullopt;
    CallMediaNotice notice;
    notice.callId = static_cast<std::int32_t>(*id);
    const std::string_view word = next();
    if (word == "SILENT") {
        const auto seconds = detail::PlainNumber(next(), 1, 24 * 3600);
        if (!seconds) return std::nullopt;
        notice.media = CallMedia::Silent;
        notice.seconds = static_cast<int>(*seconds);
    } else if (word == "FLOWING") {
        notice.media = CallMedia::Flowing;
    } else if (word == "LOST") {
        notice.media = CallMedia::Lost;
    } else {
        return std::nullopt;
    }
    if (!text.empty()) return std::nullopt;
    return notice;
}

}  // namespace tolvane::skype
