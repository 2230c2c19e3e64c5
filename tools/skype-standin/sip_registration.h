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
    // A refused TLS connection to the registrar: its host, and whether its
    // certificate was the reason (else its TLS version).
    std::string tlsHost;
    bool certificate = false;
};

// The notice, without "# ": "SIP registered as sip:alice@pbx", ...
std::string RegistrationNotice(const RegistrationReport& report);

// CONNECTING, ONLINE or OFFLINE.
std::string_view ConnStatusOf(RegistrationPhase phase);

// Whether a registration that failed with `code` (0: no answer, the
// connection lost or refused) is tried again soon: not when the registrar
// answered that the account is wrong, which trying again does not mend.
bool RetrySoonAfter(int code);

// The waits between attempts to register again: 1, 2, 4 ... 60 s.
class RegistrationBackoff {
public:
    static constexpr int kMaxSeconds = 60;
    int NextSeconds();
    void Reset() { next_ = 1; }

private:
    int next_ = 1;
};

}  // namespace tolvane::phone
