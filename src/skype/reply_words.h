// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Helpers the reply evaluators share: number words, the space delimiter set
// and the texts that report a value the protocol should not have produced.

#include "skype/skype_control.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane::skype {

// An optional sign and decimal digits within the signed 32-bit range, as
// StrToIntDef takes them; anything else gives `def`.
inline std::int32_t StrToIntDef(std::string_view word, std::int32_t def) {
    // from_chars takes '-' but not '+'.
    if (!word.empty() && word.front() == '+') {
        word.remove_prefix(1);
        if (!word.empty() && word.front() == '-') return def;
    }
    if (word.empty()) return def;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 10);
    if (ec != std::errc{} || end != word.data() + word.size()) return def;
    return value;
}

// Handlers are called through a copy, so one that reassigns its own event
// while it runs does not destroy itself.
template <class F, class... Args>
void Fire(const F& event, Args&&... args) {
    if (!event) return;
    F handler = event;
    handler(std::forward<Args>(args)...);
}

inline const TDelimiters& SpaceDelimiters() {
    static const TDelimiters set = MakeDelimiters(" ");
    return set;
}

// Prefix, the word as received, the middle text, the protocol, ")".
inline std::string UnexpectedValueMessage(std::string_view prefix, std::string_view word, std::string_view middle,
                                          std::int32_t protocol) {
    std::string text;
    text.append(prefix).append(word).append(middle).append(std::to_string(protocol)).append(")");
    return text;
}

inline constexpr std::string_view kPropertyMiddle = "\" should not have been reveived (Protocol ";
inline constexpr std::string_view kSearchMiddle = "\" should not have been received (Protocol ";

}  // namespace tolvane::skype
