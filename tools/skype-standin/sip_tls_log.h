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

private:
    std::string flags_;      // the certificate checks that failed, as the library names them
    std::string handshake_;  // the handshake's error
};

}  // namespace tolvane::phone
