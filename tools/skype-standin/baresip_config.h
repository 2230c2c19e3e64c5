// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The private configuration the stand-in writes for its baresip: the config
// file's text, the account line, and where baresip listens.

#include <optional>
#include <string>
#include <string_view>

#include "sip_uri.h"

namespace standin {

struct BaresipSetup {
    std::string modulePath;    // the directory of baresip's modules
    int controlPort = 0;       // ctrl_tcp on 127.0.0.1
    std::string sipListen;     // "127.0.0.1:0", "0.0.0.0:5060", "[::1]:0"
    std::string netInterface;  // an address to keep baresip on, or empty
    std::string audioSource;   // a WAV file sent in every call, or empty
    bool soundDevice = false;  // play and record on the default ALSA device
    std::string recordDir;     // where incoming audio is dumped, or empty
    int ringSeconds = 120;     // an unanswered outgoing call fails after this
};

// The text of baresip's "config" file. Paths must be free of white space
// and '#' (the caller puts its files in its own directory).
std::string BaresipConfigText(const BaresipSetup& setup);

// Where baresip listens and which address it keeps to: --sip-listen when
// given, else 127.0.0.1 (or ::1) with an ephemeral port for a loopback
// domain, else every interface.
struct SipListen {
    std::string listen;
    std::string netInterface;
};
SipListen ChooseSipListen(const SipHostPort& domain, const std::optional<SipHostPort>& listen);

// A local account that registers nowhere: "<sip:USER@HOST>;regint=0".
std::string LocalAccountLine(std::string_view user, std::string_view host);

// The account line of an account file: its first line that is neither
// empty nor a "#" comment; nothing when there is none or it has control
// characters.
std::optional<std::string> AccountLineFromFile(std::string_view content);

}  // namespace standin
