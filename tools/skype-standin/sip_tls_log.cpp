// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_tls_log.h"

#include <vector>

namespace tolvane::phone {
namespace {

// The certificate check flags in the operator's words.
std::string ExplainFlags(std::string_view flags) {
    // flags_ gathers the flags of several certificate lines, so a flag can repeat. Each reason is
    // kept only once, in the order it first appears.
    std::vector<std::string> reasons;
    while (!flags.empty()) {
        const auto space = flags.find(' ');
        const std::string_view word = flags.substr(0, space);
        // With no space left, the current word is the last one. Emptying the view then ends the
        // loop.
        flags = space == std::string_view::npos ? std::string_view{} : flags.substr(space + 1);
        // Double and trailing spaces produce empty words, which are skipped.
        if (word.empty()) continue;
        std::string reason;
        if (word == "not-trusted")
            reason = "does not chain to a trusted certificate authority";
        else if (word == "CN-mismatch")
            reason = "does not match the host name";
        else if (word == "expired")
            reason = "has expired";
        else if (word == "future")
            reason = "is not valid yet";
        else if (word == "revoked")
            reason = "is revoked";
        else
            reason = "failed the check \"" + std::string(word) + "\"";
        bool seen = false;
        for (const auto& r : reasons) seen = seen || r == reason;
        if (!seen) reasons.push_back(std::move(reason));
    }
    std::string text;
    for (std::size_t n = 0; n < reasons.size(); ++n) {
        // Joins the reasons as "a", "a and b" or "a, b and c".
        if (n > 0) text += n + 1 == reasons.size() ? " and " : ", ";
        text += reasons[n];
    }
    return text;
}

// Returns the text after `open` up to `close`, or up to the end of the line when `close` is
// absent. Returns an empty view when `open` is absent.
std::string_view Between(std::string_view line, std::string_view open, char close) {
    const auto start = line.find(open);
    if (start == std::string_view::npos) return {};
    const std::string_view rest = line.substr(start + open.size());
    return rest.substr(0, rest.find(close));
}

}  // namespace

std::optional<std::string> TlsFailureReader::Feed(std::string_view line) {
    if (line.starts_with("Found certificate ")) {
        const std::string_view flags = Between(line, "flags=[", ']');
        // The trailing space keeps the flags of the next certificate line apart from these.
        if (!flags.empty()) flags_ += std::string(flags) + " ";
        return std::nullopt;
    }
    if (const auto at = line.find("SSL handshake failed : "); at != std::string_view::npos) {
        // 23 is the length of "SSL handshake failed : ", so the rest of the line is the handshake
        // error.
        handshake_ = std::string(line.substr(at + 23));
        return std::nullopt;
    }
    const std::string_view target = Between(line, "Cannot connect to [TLS://", ']');
    if (target.empty()) return std::nullopt;
    target_ = std::string(target);
    // The refusal counts as the certificate's fault whenever any failed check was collected. For
    // example, flags "expired CN-mismatch" toward pbx:5061 give "SIP TLS to pbx:5061 refused: its
    // certificate has expired and does not match the host name; nothing was sent".
    certificate_ = !flags_.empty();
    std::string notice = "SIP TLS to " + std::string(target) + " refused: ";
    if (!flags_.empty())
        notice += "its certificate " + ExplainFlags(flags_) + "; nothing was sent";
    else if (!handshake_.empty())
        notice += "the TLS handshake failed (" + handshake_ + "); nothing was sent";
    else
        notice = "SIP cannot connect to " + std::string(target) + " over TLS";
    // Cleared so the next connection's lines start fresh. target_ and certificate_ are kept for
    // the getters.
    flags_.clear();
    handshake_.clear();
    return notice;
}

}  // namespace tolvane::phone
