// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The SIP account the stand-in calls through, read from one account line:
//   <sip:alice@pbx.example.org>;auth_pass=...;transport=tls;mediaenc=srtp-mand
// Pure: no files, no network. Errors never repeat the password.

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::phone {

enum class SipTransport { Udp, Tcp, Tls };
enum class SipMediaEncryption { None, Srtp, SrtpMandatory, DtlsSrtp };

struct SipAccount {
    std::string address;                    // the account's own address: "sip:alice@pbx.example.org:5061"
    std::string user;                       // "alice", as written (percent-encoded if at all)
    std::string hostPort;                   // "pbx.example.org:5061", IPv6 in brackets
    std::string authUser;                   // auth_user, else empty (the user name)
    std::string password;                   // auth_pass, else empty
    std::optional<SipTransport> transport;  // ;transport= on the line or in the address; sips: means TLS
    std::string outbound;                   // outbound="sip:proxy;transport=tls", else empty
    SipMediaEncryption mediaEncryption = SipMediaEncryption::None;
    std::optional<int> registerSeconds;  // regint; 0: never register

    bool operator==(const SipAccount&) const = default;
};

struct ParsedSipAccount {
    std::optional<SipAccount> account;
    std::string error;  // when there is no account
};

ParsedSipAccount ParseSipAccountLine(std::string_view line);

// The account line of an account file: its first line that is neither
// empty nor a "#" comment; nothing when there is none or it has control
// characters.
std::optional<std::string> AccountLineFromFile(std::string_view content);

// The transport a request to `uri` ("sip:proxy;transport=tls") goes over:
// its transport parameter, TLS for sips:, else UDP.
SipTransport TransportOfUri(std::string_view uri);

std::string_view TransportName(SipTransport transport);

}  // namespace tolvane::phone
