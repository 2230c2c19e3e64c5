// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// liblinphone reports a refused TLS connection only in its log: which
// certificate checks failed, the handshake's error, then the address it
// could not reach. This reads those lines and makes one notice of them.

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::phone {

class TlsFailureReader {
public:
    // The notice (without "# ") once a line closes a failed connection.
    std::optional<std::string> Feed(std::string_view line);
    // Of the last refusal Feed told: where to ("host:port"), and whether the
    // certificate was why.
    const std::string& RefusedTarget() const { return target_; }
    bool CertificateRefused() const { return certificate_; }

private:
    std::string target_;
    bool certificate_ = false;
    std::string flags_;      // the certificate checks that failed, as the library names them
    std::string handshake_;  // the handshake's error
};

}  // namespace tolvane::phone
