// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_registration.h"

#include <algorithm>

namespace tolvane::phone {

std::string RegistrationNotice(const RegistrationReport& report) {
    // Only Failed falls out of the switch. Every other phase returns its one-line notice at once.
    switch (report.phase) {
        case RegistrationPhase::Registering:
            return "SIP registering as " + report.identity;
        case RegistrationPhase::Registered:
            return "SIP registered as " + report.identity;
        case RegistrationPhase::Cleared:
            return "SIP registration as " + report.identity + " ended";
        case RegistrationPhase::Failed:
            break;
    }
    std::string text = "SIP registration failed: ";
    // Code 0 means no answer came, so no number is printed. For example, 403 with phrase
    // "Forbidden" gives "SIP registration failed: 403 Forbidden (wrong credentials: ...)".
    if (report.code > 0) text += std::to_string(report.code) + " ";
    // A reason phrase takes precedence over the TLS host. With neither one, the text says the
    // registrar gave no answer.
    if (!report.phrase.empty())
        text += report.phrase;
    else if (!report.tlsHost.empty())
        text += "TLS to " + report.tlsHost + " refused";
    else
        text += "no answer from the registrar";
    // A registrar that still refuses after our credentials were offered
    // does not take them.
    if (report.code == 401 || report.code == 403 || report.code == 407)
        text += " (wrong credentials: check the user name and password of " + report.identity + ")";
    else if (report.code == 404)
        text += " (the registrar does not know " + report.identity + ")";
    return text;
}

std::string_view ConnStatusOf(RegistrationPhase phase) {
    switch (phase) {
        case RegistrationPhase::Registering:
            return "CONNECTING";
        case RegistrationPhase::Registered:
            return "ONLINE";
        case RegistrationPhase::Failed:
        case RegistrationPhase::Cleared:
            break;
    }
    // Failed and Cleared both report OFFLINE.
    return "OFFLINE";
}

// No answer, 408 and every code from 500 up are retried soon. Any other 4xx is not retried soon.
bool RetrySoonAfter(int code) { return code == 0 || code == 408 || code >= 500; }

int RegistrationBackoff::NextSeconds() {
    const int wait = next_;
    // Doubles each time, capped at 60. Successive calls return 1, 2, 4, 8, 16, 32, 60, 60 and so
    // on, until Reset starts again at 1.
    next_ = std::min(next_ * 2, kMaxSeconds);
    return wait;
}

}  // namespace tolvane::phone
