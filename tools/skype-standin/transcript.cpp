// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/transcript.h"

#include <cstdio>

namespace tolvane::phone {
namespace {

// Copies the text byte by byte, turning each byte below 0x20 and the byte 0x7F into a
// four-character \xHH escape; bytes from 0x80 up pass through, so UTF-8 stays intact, e.g. "a\nb"
// becomes "a\x0Ab".
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            // Five bytes fit the four characters "\x%02X" prints for one byte plus the terminator.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string ReceivedLine(std::string_view text) { return "<< " + Printable(text); }
std::string SentLine(std::string_view text) { return ">> " + Printable(text); }
std::string NoticeLine(std::string_view notice) { return "# " + Printable(notice); }

std::string WindowName(std::uint32_t window) {
    char name[11];
    // "0x", eight digits and the terminator fill all eleven bytes.
    std::snprintf(name, sizeof name, "0x%08X", static_cast<unsigned>(window));
    return name;
}

}  // namespace tolvane::phone
