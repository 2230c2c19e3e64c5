// SPDX-License-Identifier: GPL-3.0-or-later
// Why a TLS handshake on the record service failed, in the words of the
// audit trail's record_refused: "no certificate", "unknown CA", "expired",
// "not yet valid", "bad certificate" (any other verification failure),
// "closed" (the client went away), "protocol" (anything else: not TLS, an
// old version, no common suite, an alert from the client). Pure.
#pragma once

#include <string>
#include <system_error>

namespace tolvane {

// `verifyError`: the first X509_V_ERR_* the client's certificate chain met
// (X509_V_OK when none); `error`: what the handshake ended with.
std::string tlsRefusalReason(long verifyError, const std::error_code& error);

}  // namespace tolvane
