// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Where the stand-in's SIP user agent listens for calls to it.

#include "common/error.h"
#include "tools/skype-standin/sip_uri.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::phone {

struct SipListen {
    std::string host;  // an address without brackets: "127.0.0.1", "::1", "192.0.2.7"
    int port = 0;      // 0: a free port

    bool operator==(const SipListen&) const = default;
};

// The host and port of a route URI ("sip:pbx:5061;transport=tls" gives
// pbx:5061), or nothing when it names none.
std::optional<SipHostPort> RouteHost(std::string_view uri);

// No route to the target, or its name does not resolve: often only not yet
// (the link comes up after the desktop starts).
class NoRouteYet : public Error {
public:
    using Error::Error;
};

// The local address this host sends from to reach `target` (a name or an
// address; port 5060 when none is given), without brackets: a UDP socket
// connected there, which sends nothing. Throws NoRouteYet when the name
// does not resolve or no route leads there.
std::string LocalAddressToward(const SipHostPort& target);

using RouteSource = std::function<std::string(const SipHostPort&)>;

// --sip-listen when given, else 127.0.0.1 (or ::1) on a free port when
// `route` (where requests go: the proxy, else the domain) is loopback, else
// the address `source` gives for the route, on a free port. Never every
// interface unless asked: a listener there takes calls and media from
// networks the phone never uses.
SipListen ChooseSipListen(const SipHostPort& route, const std::optional<SipHostPort>& listen,
                          const RouteSource& source = LocalAddressToward);

}  // namespace tolvane::phone
