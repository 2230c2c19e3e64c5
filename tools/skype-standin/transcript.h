// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The stand-in's standard-output lines: "<< TEXT" received, ">> TEXT" sent,
// "# ..." for everything else. One line per text, so control characters in a
// text are shown as \xHH instead of breaking the line.

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::phone {

std::string ReceivedLine(std::string_view text);
std::string SentLine(std::string_view text);
std::string NoticeLine(std::string_view notice);

// "0x0013A2F0"
std::string WindowName(std::uint32_t window);

}  // namespace tolvane::phone
