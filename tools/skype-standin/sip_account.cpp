// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_account.h"

#include "tools/skype-standin/sip_uri.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

namespace tolvane::phone {
namespace {

// Changes only 'A' to 'Z'. Every other byte, non-ASCII ones included, is kept as it is.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

// Case-insensitive: "TLS" gives Tls. Any other word gives nullopt.
std::optional<SipTransport> ParseTransport(std::string_view value) {
    const std::string word = Lower(value);
    if (word == "udp") return SipTransport::Udp;
    if (word == "tcp") return SipTransport::Tcp;
    if (word == "tls") return SipTransport::Tls;
    return std::nullopt;
}

// The value of the URI parameter `name` (";transport=tls"), if present.
std::optional<std::string_view> UriParameter(std::string_view uri, std::string_view name) {
    // Each ';' in the whole URI starts a candidate parameter that runs to the next ';' or '?'. The
    // name is lowered before comparing, so `name` must be lowercase. A parameter with no '='
    // yields an empty value. Example: "sip:a@h;Transport=TLS" gives "TLS".
    for (auto at = uri.find(';'); at != std::string_view::npos; at = uri.find(';', at + 1)) {
        std::string_view param = uri.substr(at + 1);
        param = param.substr(0, std::min(param.find(';'), param.find('?')));
        const auto eq = param.find('=');
        if (Lower(param.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string_view{} : param.substr(eq + 1);
    }
    return std::nullopt;
}

// Splits the parameters after the address at ';', a quoted value kept whole.
std::optional<std::vector<std::string_view>> SplitParameters(std::string_view text) {
    std::vector<std::string_view> params;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t n = 0; n <= text.size(); ++n) {
        if (n < text.size() && text[n] == '"') quoted = !quoted;
        if (n == text.size() || (text[n] == ';' && !quoted)) {
            if (n > start) params.push_back(text.substr(start, n - start));
            start = n + 1;
        }
    }
    if (quoted) return std::nullopt;
    return params;
}

// Only spaces and tabs are trimmed. A blank line gives an empty view.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

constexpr std::string_view kKnownParameters = "auth_pass, auth_user, transport, outbound, mediaenc, regint";

}  // namespace

std::string_view TransportName(SipTransport transport) {
    switch (transport) {
        case SipTransport::Udp:
            return "udp";
        case SipTransport::Tcp:
            return "tcp";
        case SipTransport::Tls:
            return "tls";
    }
    // Reached only for a value outside the three enumerators.
    return "udp";
}

// A valid transport= wins. An invalid one is ignored here, not rejected. Otherwise a sips: scheme
// gives TLS and anything else gives UDP.
SipTransport TransportOfUri(std::string_view uri) {
    if (const auto value = UriParameter(uri, "transport"))
        if (const auto transport = ParseTransport(*value)) return *transport;
    return Lower(uri.substr(0, 5)) == "sips:" ? SipTransport::Tls : SipTransport::Udp;
}

namespace {

// The line's address and its ;parameters; an empty address with the reason
// when the line's form is wrong.
std::pair<std::string_view, std::string_view> SplitAccountLine(std::string_view line, std::string& error) {
    // In the bare form the address runs to the first ';': "sip:a@h;auth_pass=x" splits into
    // "sip:a@h" and ";auth_pass=x". In the angle form, anything inside <> stays with the address.
    if (!line.starts_with('<')) {
        const auto semi = line.find(';');
        return {line.substr(0, semi), semi == std::string_view::npos ? std::string_view{} : line.substr(semi)};
    }
    const auto close = line.find('>');
    if (close == std::string_view::npos) {
        error = "the address has no closing '>'";
        // The caller checks `error`, not the empty pair, to see the failure.
        return {};
    }
    const std::string_view rest = line.substr(close + 1);
    if (!rest.empty() && rest.front() != ';') {
        error = "text after the address that is not a ;parameter";
        return {};
    }
    return {line.substr(1, close - 1), rest};
}

// The address into `account`; the reason when it is not usable.
std::string ReadAccountAddress(std::string_view address, SipAccount& account) {
    // With no ':' at all, find gives npos and npos + 1 wraps to 0, so the scheme is empty and
    // fails the check below.
    const std::string scheme = Lower(address.substr(0, address.find(':') + 1));
    if (scheme != "sip:" && scheme != "sips:") return "the address must start with sip: or sips:";
    const std::string_view afterScheme = address.substr(scheme.size());
    const auto at = afterScheme.find('@');
    if (at == std::string_view::npos || at == 0) return "the address needs a user: sip:user@host";
    account.user = std::string(afterScheme.substr(0, at));
    // A ':' in the user part is read as user:password, which is refused here.
    if (account.user.find(':') != std::string::npos) return "the address carries a password; put it in auth_pass=";
    const std::string_view hostPart = afterScheme.substr(at + 1);
    const std::string_view hostPort = hostPart.substr(0, std::min(hostPart.find(';'), hostPart.find('?')));
    if (!ParseSipHostPort(hostPort)) return "the address's host is not HOST or HOST:PORT";
    account.hostPort = std::string(hostPort);
    // The stored address is rebuilt from the lowered scheme, user and host:port, so URI parameters
    // are not part of it.
    account.address = scheme + account.user + "@" + account.hostPort;
    if (scheme == "sips:") account.transport = SipTransport::Tls;
    // An explicit transport= overrides the TLS that sips: set. Unlike TransportOfUri, an unknown
    // value here is an error.
    if (const auto value = UriParameter(address, "transport")) {
        const auto transport = ParseTransport(*value);
        if (!transport) return "transport must be udp, tcp or tls";
        account.transport = transport;
    }
    return {};
}

// Case-insensitive. The "f"-suffixed words are accepted as the same modes as their plain forms.
std::string ReadMediaEncryption(std::string_view value, SipAccount& account) {
    const std::string word = Lower(value);
    if (word == "srtp")
        account.mediaEncryption = SipMediaEncryption::Srtp;
    else if (word == "srtp-mand" || word == "srtp-mandf")
        account.mediaEncryption = SipMediaEncryption::SrtpMandatory;
    else if (word == "dtls_srtp" || word == "dtls_srtpf")
        account.mediaEncryption = SipMediaEncryption::DtlsSrtp;
    else
        return "mediaenc must be srtp, srtp-mand or dtls_srtp, not \"" + std::string(value) + "\"";
    return {};
}

// One ;name=value into `account`; the reason when its value is wrong or the
// parameter is not one we act on.
std::string ReadAccountParameter(const std::string& name, std::string_view value, SipAccount& account) {
    if (name == "auth_pass") {
        account.password = std::string(value);
    } else if (name == "auth_user") {
        account.authUser = std::string(value);
    } else if (name == "transport") {
        const auto transport = ParseTransport(value);
        if (!transport) return "transport must be udp, tcp or tls, not \"" + std::string(value) + "\"";
        account.transport = transport;
    } else if (name == "outbound" || name == "outbound1") {
        const std::string lower = Lower(value.substr(0, 5));
        if (!lower.starts_with("sip:") && lower != "sips:")
            return "outbound must be a SIP address, e.g. outbound=\"sip:proxy;transport=tls\"";
        account.outbound = std::string(value);
    } else if (name == "mediaenc") {
        return ReadMediaEncryption(value, account);
    } else if (name == "regint") {
        // from_chars must consume the whole value, so "60s" fails, and "-1" parses but is out of
        // range.
        int seconds = -1;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        if (ec != std::errc{} || ptr != value.data() + value.size() || seconds < 0 || seconds > 86400)
            return "regint must be seconds from 0 to 86400";
        account.registerSeconds = seconds;
    } else {
        // A parameter we do not act on would leave the account other than
        // its owner meant (;medianat=turn ignored: a call without sound).
        return "the parameter \"" + name + "\" is not known (known: " + std::string(kKnownParameters) + ")";
    }
    return {};
}

}  // namespace

// The steps run in order: trim, split the address from the parameters, read the address, split the
// parameters with quotes kept whole, then apply each parameter. The first error ends it and no
// account is returned. A later parameter overrides an earlier one of the same name.
ParsedSipAccount ParseSipAccountLine(std::string_view line) {
    auto fail = [](std::string why) { return ParsedSipAccount{std::nullopt, std::move(why)}; };
    std::string error;
    const auto [address, rest] = SplitAccountLine(Trim(line), error);
    if (!error.empty()) return fail(error);
    SipAccount account;
    if (std::string why = ReadAccountAddress(address, account); !why.empty()) return fail(why);
    const auto params = SplitParameters(rest);
    if (!params) return fail("a quoted value has no closing '\"'");
    std::string previous;
    for (const std::string_view param : *params) {
        const auto eq = param.find('=');
        // Unquoted, a password with ';' runs on as a "parameter" of its own:
        // say so without repeating that piece of it.
        if (eq == std::string_view::npos && previous == "auth_pass")
            return fail(
                "a parameter after auth_pass has no value; quote a password that holds ';' (auth_pass=\"...\")");
        // The name is trimmed and lowercased. The value is trimmed and one pair of surrounding
        // quotes is removed: ` auth_pass = "a;b" ` gives name auth_pass and value a;b.
        const std::string name = Lower(Trim(param.substr(0, eq)));
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : Trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (std::string why = ReadAccountParameter(name, value, account); !why.empty()) return fail(why);
        // Remembered only for the auth_pass check on the next piece.
        previous = name;
    }
    return {std::move(account), {}};
}

// Returns the first line that is neither blank nor a '#' comment, with a trailing '\r' removed. If
// that line holds a control character other than tab, the result is nullopt and later lines are
// not tried.
std::optional<std::string> AccountLineFromFile(std::string_view content) {
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }))
            return std::nullopt;
        return std::string(line);
    }
    return std::nullopt;
}

}  // namespace tolvane::phone
