// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_line_cause.h"

namespace tolvane::phone {

std::string LineCauseWords(const RegistrationReport& report) {
    if (report.phase != RegistrationPhase::Failed) return "NONE";
    // A refused TLS connection fails the registration with no answer at all:
    // the refusal is the cause, not the silence.
    if (!report.tlsHost.empty()) return (report.certificate ? "CERTIFICATE " : "OLD_TLS ") + report.tlsHost;
    switch (report.code) {
        case 401:
        case 403:
        case 407:
            return "CREDENTIALS " + report.identity;
        case 404:
            return "UNKNOWN_USER " + report.identity;
        case 0:
        case 408:
        case 502:
        case 503:
        case 504:
            return "UNREACHABLE " + report.identity;
        default:
            break;
    }
    std::string words = "REFUSED " + std::to_string(report.code);
    if (report.phrase.empty()) return words;
    words += ' ';
    // One line on the wire, whatever the registrar put in its phrase.
    for (const char c : report.phrase) words += c == '\r' || c == '\n' ? ' ' : c;
    return words;
}

std::string CauseText(std::string_view kind, std::string_view words) {
    std::string text(kCauseWord);
    text += ' ';
    text += kind;
    text += ' ';
    text += words;
    return text;
}

}  // namespace tolvane::phone
