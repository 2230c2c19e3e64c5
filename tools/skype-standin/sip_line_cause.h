// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Why the line is down, why calls carry no audio, why a call failed, in
// words a program can read: our own extension of the API's vocabulary,
// "TOLVANE_CAUSE <kind> <words>", sent beside CONNSTATUS (which carries no
// reason) and read by Tolvane's window (docs/desktop-bus.md).

#include "tools/skype-standin/sip_registration.h"

#include <string>
#include <string_view>

namespace tolvane::phone {

// The notification's first word.
inline constexpr std::string_view kCauseWord = "TOLVANE_CAUSE";

// The line's cause after a registration report: "NONE" unless it failed;
// then "CERTIFICATE <host>", "OLD_TLS <host>", "CREDENTIALS <identity>",
// "UNKNOWN_USER <identity>", "UNREACHABLE <identity>" or
// "REFUSED <code> <phrase>".
std::string LineCauseWords(const RegistrationReport& report);

// "TOLVANE_CAUSE LINE NONE", "TOLVANE_CAUSE AUDIO NO_DEVICE",
// "TOLVANE_CAUSE CALL 3 ENCRYPTION_REFUSED".
std::string CauseText(std::string_view kind, std::string_view words);

}  // namespace tolvane::phone
