// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What the account's registration means for the operator: the notice line,
// and the connection status the API reports (CONNSTATUS).

#include <string>
#include <string_view>

namespace tolvane::phone {

enum class RegistrationPhase { Registering, Registered, Failed, Cleared };

struct RegistrationReport {
    RegistrationPhase phase = RegistrationPhase::Registering;
    std::string identity;  // "sip:alice@pbx.example.org"
    int code = 0;          // the registrar's final answer, 0 when none came
    std::string phrase;    // its reason phrase, or what went wrong
};

// The notice, without "# ": "SIP registered as sip:alice@pbx", ...
std::string RegistrationNotice(const RegistrationReport& report);

// CONNECTING, ONLINE or OFFLINE.
std::string_view ConnStatusOf(RegistrationPhase phase);

}  // namespace tolvane::phone
