// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/line_splitter.h"

namespace tolvane::phone {

// Bytes gather in pending_ across calls, so a line split between two reads comes out whole once
// its LF arrives.
std::vector<std::string> LineSplitter::Feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (char c : bytes) {
        if (c == '\n')
            lines.push_back(Line(std::move(pending_))), pending_.clear();
        else
            pending_ += c;
    }
    return lines;
}

std::vector<std::string> LineSplitter::Finish() {
    if (pending_.empty()) return {};
    std::vector<std::string> lines{Line(std::move(pending_))};
    pending_.clear();
    return lines;
}

std::string LineSplitter::Line(std::string text) {
    // Only one CR just before the LF is dropped, so "a\r\r\n" gives "a\r".
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

}  // namespace tolvane::phone
