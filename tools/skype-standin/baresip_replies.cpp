// SPDX-License-Identifier: GPL-3.0-or-later

#include "baresip_replies.h"

namespace standin {

// The text is scanned line by line after leading spaces are stripped. The id is taken after " id="
// on a line starting "af=", up to the next space; an empty id or "(null)" is ignored. A later
// matching line overwrites an earlier one, and there is a result only when some id was found. For
// example, "  af=x id=abc def" gives the id "abc".
std::optional<CallDebugInfo> ParseCallDebug(std::string_view text) {
    CallDebugInfo info;
    bool haveId = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        if (line.starts_with("af=")) {
            const auto at = line.find(" id=");
            if (at == std::string_view::npos) continue;
            const std::string_view id = line.substr(at + 4);
            if (id.empty() || id == "(null)") continue;
            info.id = std::string(id.substr(0, id.find(' ')));
            haveId = true;
        } else if (line.starts_with("direction:")) {
            // outgoing is true only when the line contains "Outgoing"; any other direction leaves
            // it false.
            info.outgoing = line.find("Outgoing") != std::string_view::npos;
        } else if (line.starts_with("peer_uri:")) {
            const auto open = line.find('<');
            const auto close = line.rfind('>');
            // The URI is the text between the first '<' and the last '>', without the brackets.
            if (open != std::string_view::npos && close != std::string_view::npos && close > open)
                info.peerUri = std::string(line.substr(open + 1, close - open - 1));
        }
    }
    if (!haveId) return std::nullopt;
    return info;
}

// The id must be followed by a newline or the end of the text, so id "1" does not match "setting
// current call: 12".
bool CallFound(std::string_view text, std::string_view id) {
    const std::string expected = "setting current call: " + std::string(id);
    const auto at = text.find(expected);
    if (at == std::string_view::npos) return false;
    const auto after = at + expected.size();
    return after == text.size() || text[after] == '\n';
}

}  // namespace standin
