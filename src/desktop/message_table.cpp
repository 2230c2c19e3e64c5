// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/message_table.h"

#include <algorithm>
#include <charconv>

namespace tolvane::desktop {

// Ids follow the count of names already held, so each new name gets the next one: the first name
// gets 0xC000, the second 0xC001. Nothing is ever removed, so no id is handed out twice.
UINT MessageTable::Register(std::string_view name) {
    if (name.empty()) return 0;
    if (auto it = ids_.find(name); it != ids_.end()) return it->second;
    const auto id = static_cast<UINT>(kFirstRegisteredMessage + ids_.size());
    if (id > kLastRegisteredMessage) return 0;
    ids_.emplace(std::string(name), id);
    names_.emplace(id, std::string(name));
    return id;
}

// A system message goes out as its decimal number, so 0x004A becomes "#74". Find() reads that form
// back.
std::string MessageTable::WireName(UINT msg) const {
    if (msg < kFirstRegisteredMessage) return "#" + std::to_string(msg);
    auto it = names_.find(msg);
    return it == names_.end() ? std::string() : it->second;
}

MessageTable::Lookup MessageTable::Find(std::string_view wireName) const {
    // The digits must make up the whole rest of the text and stay below 0xC000. So "#74" gives
    // {true, 74}, while "#", "#7x", "#-1" and "#49152" are not well-formed.
    if (wireName.starts_with('#')) {
        const auto digits = wireName.substr(1);
        UINT value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        const bool plain = !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
        if (!plain || value >= kFirstRegisteredMessage) return {};
        return {true, value};
    }
    if (wireName.empty()) return {};
    auto it = ids_.find(wireName);
    // A well-formed name that was never registered reports wellFormed with an empty msg. An empty
    // name reports not well-formed.
    if (it == ids_.end()) return {true, std::nullopt};
    return {true, it->second};
}

}  // namespace tolvane::desktop
