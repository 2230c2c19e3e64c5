// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Turning a dialled name into a SIP request URI and a caller's URI back into
// a handle (RFC 3261, section 25.1).

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::phone {

// HOST[:PORT]: a host name, an IPv4 address or a bracketed IPv6 address,
// with an optional port from 1 to 65535.
struct SipHostPort {
    std::string host;  // as written, IPv6 with its brackets
    int port = 0;      // 0 when none was given

    std::string Text() const { return port ? host + ":" + std::to_string(port) : host; }
};

std::optional<SipHostPort> ParseSipHostPort(std::string_view text);

// 127.0.0.0/8, ::1 and localhost.
bool IsLoopbackHost(std::string_view host);

// The host as an address for a socket: the IPv6 brackets taken off.
std::string BareHost(std::string_view host);

// The user part of a SIP URI for `name`: characters allowed there stay,
// every other byte becomes %HH.
std::string EncodeSipUser(std::string_view name);

struct SipTarget {
    std::string uri;     // empty when no URI can be formed
    std::string reason;  // why not
};

// sip:<encoded name>@<domain>. A name with control characters, or too long
// for a request line, forms no URI.
SipTarget SipTargetUri(std::string_view name, const SipHostPort& domain);

// The handle a caller is shown by: the decoded user part of their URI
// ("sip:alice@pbx" gives alice), else the URI without its scheme.
std::string HandleFromSipUri(std::string_view uri);

}  // namespace tolvane::phone
