// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The stand-in's command-line options, parsed apart from the program so
// tests can drive it.

#include "tools/skype-standin/sip_uri.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::phone {

// How the stand-in answers a discover broadcast.
enum class AttachAnswer {
    Accept,       // status 0 at once
    Pending,      // status 1, then 0 after the attach delay
    Refuse,       // status 2
    Unavailable,  // status 3, then 32769 after the attach delay; later discovers are accepted
};

// Whether replies go out inside the handling of the command (nested in the
// sender's SendMessage) or just after it, as the real client does.
enum class ReplyTiming { During, After };

// Real calls through liblinphone; off while `domain` is empty.
struct SipOptions {
    std::optional<SipHostPort> domain;  // --sip-domain
    std::string accountFile;            // --sip-account-file
    std::string audioSource;            // --audio-source
    std::string audioSink;              // --audio-sink
    std::optional<SipHostPort> listen;  // --sip-listen
    std::string caFile;                 // --sip-ca-file
    bool requireEncryption = false;     // --sip-require-encryption
    bool passwordFromKeyring = false;   // --sip-password-from-keyring
    bool check = false;                 // --sip-check

    bool Enabled() const { return domain.has_value(); }
};

struct StandinOptions {
    AttachAnswer attach = AttachAnswer::Accept;
    std::chrono::milliseconds attachDelay{1000};
    int highestProtocol = 8;
    ReplyTiming replies = ReplyTiming::After;
    std::string currentUser = "tolvane.operator";
    bool exitOnEndOfInput = false;
    SipOptions sip;
};

struct ParsedOptions {
    StandinOptions options;
    bool help = false;
};

// args excludes the program name. Throws tolvane::Error, one sentence
// naming the mistake, for a command line the stand-in cannot run with.
ParsedOptions ParseStandinOptions(const std::vector<std::string_view>& args);

// The --help text.
std::string StandinUsage(std::string_view program);

}  // namespace tolvane::phone
