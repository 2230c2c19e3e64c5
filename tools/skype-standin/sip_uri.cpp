// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_uri.h"

#include <algorithm>
#include <charconv>

namespace tolvane::phone {
namespace {

// The longest user part we hand on: long enough for any Skype name or
// phone number, short enough for a request line.
constexpr std::size_t kMaxUserPart = 256;

// Checks plain ASCII ranges, so the result does not depend on the locale the way isalnum does.
bool Alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// unreserved (alphanum / mark) and user-unreserved of RFC 3261.
bool UserCharacter(char c) {
    // Characters outside this set, including '%', '@', ':', space and every byte of 0x80 or above,
    // are escaped by EncodeSipUser.
    return Alnum(c) || std::string_view("-_.!~*'()&=+$,;?/").find(c) != std::string_view::npos;
}

bool HostName(std::string_view host) {
    // Allows at most 253 characters of letters, digits, '-' and '.', and the first may not be '-'
    // or '.'. Dotted IPv4 addresses pass this test too.
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](char c) { return Alnum(c) || c == '-' || c == '.'; }) &&
           host.front() != '-' && host.front() != '.';
}

// Only a shape check: at least one colon, with nothing but hex digits, colons and dots, which
// allows an embedded IPv4 tail.
bool Ipv6(std::string_view inner) {
    return !inner.empty() && inner.find(':') != std::string_view::npos &&
           std::all_of(inner.begin(), inner.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
                      c == '.';
           });
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Returns -1 for a non-hex character, so callers test for >= 0.
    return -1;
}

}  // namespace

std::optional<SipHostPort> ParseSipHostPort(std::string_view text) {
    SipHostPort result;
    std::string_view host = text;
    std::string_view port;
    // A bracketed host keeps its brackets. After the ']', only ":PORT" may follow.
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        // "[]" leaves an empty inner part, which Ipv6 rejects.
        if (close == std::string_view::npos || !Ipv6(text.substr(1, close - 1))) return std::nullopt;
        host = text.substr(0, close + 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            // A trailing colon with no port, as in "[::1]:", is rejected.
            if (port.empty()) return std::nullopt;
        }
    } else {
        // An unbracketed host is split at the first colon. For "pbx:50:60" the port text "50:60"
        // then fails below because from_chars stops at the second colon.
        if (const auto colon = text.find(':'); colon != std::string_view::npos) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (!HostName(host)) return std::nullopt;
    }
    if (!port.empty()) {
        // The whole port text must be digits within 1 to 65535. Out-of-range values such as
        // "pbx:99999", and "pbx:0", return nothing, while "pbx:5061" gives host pbx with port
        // 5061.
        const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), result.port);
        if (ec != std::errc{} || ptr != port.data() + port.size() || result.port < 1 || result.port > 65535)
            return std::nullopt;
    }
    result.host = std::string(host);
    return result;
}

bool IsLoopbackHost(std::string_view host) {
    // Any host starting with "127." counts, without checking the rest. "localhost" must match
    // exactly, in lower case.
    return host == "localhost" || host == "[::1]" || host == "::1" || host.starts_with("127.");
}

std::string BareHost(std::string_view host) {
    // The brackets come off only when both are present.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::string(host);
}

// Each byte that is not allowed becomes '%' and two upper-case hex digits. "a b" gives "a%20b",
// and the UTF-8 bytes of "é" give "%C3%A9".
std::string EncodeSipUser(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string user;
    for (const char c : name) {
        if (UserCharacter(c)) {
            user += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            user += '%';
            user += kHex[byte >> 4];
            user += kHex[byte & 0x0F];
        }
    }
    return user;
}

SipTarget SipTargetUri(std::string_view name, const SipHostPort& domain) {
    if (name.empty()) return {{}, "empty name"};
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {{}, "control character in the name"};
    std::string user = EncodeSipUser(name);
    // The limit applies to the encoded form, where each escaped byte takes three characters. For
    // example, 100 non-ASCII bytes become 300 characters, which is over 256.
    if (user.size() > kMaxUserPart) return {{}, "name too long for a SIP address"};
    return {"sip:" + user + "@" + domain.Text(), {}};
}

std::string HandleFromSipUri(std::string_view uri) {
    std::string_view rest = uri;
    // Removes a leading "sip:", "sips:" or "tel:".
    for (std::string_view scheme : {"sip:", "sips:", "tel:"})
        if (rest.starts_with(scheme)) rest.remove_prefix(scheme.size());
    const auto at = rest.find('@');
    // With no '@', or an empty user part, the handle is the rest up to the first ';'. For example,
    // "tel:+4612345;phone-context=x" gives "+4612345".
    if (at == std::string_view::npos || at == 0) return std::string(rest.substr(0, rest.find(';')));
    std::string_view user = rest.substr(0, at);
    if (const auto colon = user.find(':'); colon != std::string_view::npos)
        user = user.substr(0, colon);  // no password
    std::string handle;
    for (std::size_t n = 0; n < user.size(); ++n) {
        // n + 2 < size ensures that both hex digits exist. A '%' near the end of the user part is
        // copied as it stands.
        if (user[n] == '%' && n + 2 < user.size() && HexValue(user[n + 1]) >= 0 && HexValue(user[n + 2]) >= 0) {
            const char decoded = static_cast<char>(HexValue(user[n + 1]) * 16 + HexValue(user[n + 2]));
            // A decoded control character would break the one-line texts.
            if (static_cast<unsigned char>(decoded) >= 0x20 && decoded != 0x7F && decoded != ' ') {
                handle += decoded;
                n += 2;
                continue;
            }
        }
        handle += user[n];
    }
    return handle;
}

}  // namespace tolvane::phone
