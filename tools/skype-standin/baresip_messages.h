// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// baresip's ctrl_tcp messages (the payloads inside the netstrings): the
// JSON command we send and the JSON responses and events it sends back.
// Built and read with Qt's JSON classes; the interface is plain C++.

#include <string>
#include <string_view>

#include "call_backend.h"

namespace standin {

// {"command": ..., "params": ..., "token": ...}; no "params" when empty.
std::string EncodeBaresipCommand(std::string_view command, std::string_view params, std::string_view token);

struct BaresipMessage {
    enum class Kind { Response, Event, Invalid };
    Kind kind = Kind::Invalid;
    // A response:
    bool ok = false;
    std::string data;
    std::string token;
    // An event (its call fields empty when it concerns no call):
    CallEvent event;
    // Invalid: why.
    std::string error;
};

BaresipMessage DecodeBaresipMessage(std::string_view json);

}  // namespace standin
