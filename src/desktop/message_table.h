// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Registered window messages and their names on the bus: a
// registered message travels by its name, a system message as "#<decimal>".

#include "desktop/window_system.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::desktop {

class MessageTable {
public:
    // Same nonzero id in [0xC000, 0xFFFF] for the same name; 0 for an empty
    // name or when the range is used up.
    UINT Register(std::string_view name);

    // The bus name of a message; empty for a registered id this table never gave out.
    std::string WireName(UINT msg) const;

    struct Lookup {
        bool wellFormed = false;  // false: a "#..." that is not a system message
        std::optional<UINT> msg;  // empty: a name this program never registered
    };
    Lookup Find(std::string_view wireName) const;

private:
    std::map<std::string, UINT, std::less<>> ids_;
    std::map<UINT, std::string> names_;
};

}  // namespace tolvane::desktop
