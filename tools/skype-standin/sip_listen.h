// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Where the stand-in's SIP user agent listens for calls to it.

#include "tools/skype-standin/sip_uri.h"

#include <optional>

namespace tolvane::phone {

struct SipListen {
    std::string host;  // an address without brackets: "127.0.0.1", "::1", "0.0.0.0"
    int port = 0;      // 0: a free port

    bool operator==(const SipListen&) const = default;
};

// --sip-listen when given, else 127.0.0.1 (or ::1) on a free port for a
// loopback domain, else every interface on a free port.
SipListen ChooseSipListen(const SipHostPort& domain, const std::optional<SipHostPort>& listen);

}  // namespace tolvane::phone
