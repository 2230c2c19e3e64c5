// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Reading the texts baresip's menu commands answer with.

#include <optional>
#include <string>
#include <string_view>

namespace standin {

struct CallDebugInfo {
    std::string id;
    bool outgoing = false;
    std::string peerUri;
};

// From the "callstat" text ("===== Call debug (...) =====", " peer_uri: ...",
// " af=AF_INET id=...", " direction: Outgoing"); nothing without an id.
std::optional<CallDebugInfo> ParseCallDebug(std::string_view text);

// Whether "callfind ID" made that call the current one.
bool CallFound(std::string_view text, std::string_view id);

}  // namespace standin
