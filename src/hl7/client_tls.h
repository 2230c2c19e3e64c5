// SPDX-License-Identifier: GPL-3.0-or-later
// The TLS a sender speaks to its peer: TLS 1.2 or later, the peer's
// certificate verified against the CA file named (else the system's trust
// store), and our own certificate and key where both are named.
#pragma once

#include "hl7/hl7_config.h"

#include <QSslConfiguration>
#include <QString>

namespace tolvane::hl7 {

// Reads the files of `tls` (its `enabled` is not looked at). Throws
// tolvane::Error naming `group`'s key ("[hl7] ca_file = PATH: no such file")
// when a file cannot be used.
QSslConfiguration clientTlsConfiguration(const QString& group, const TlsSettings& tls);

}  // namespace tolvane::hl7
