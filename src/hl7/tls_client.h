// SPDX-License-Identifier: GPL-3.0-or-later
// Our side of TLS to the hospital's receiver, from [hl7]: TLS 1.2 or later,
// the receiver's certificate verified against ca_file (else the system's
// authorities), and our own certificate where the receiver asks for one.
// The sender and the Settings page's connection test share it.
#pragma once

#include "hl7/hl7_config.h"

#include <QSslConfiguration>

namespace tolvane::hl7 {

// Throws tolvane::Error naming the key and the file when a file is missing
// or holds no PEM certificate or unencrypted key, or when Qt has no TLS.
QSslConfiguration receiverTlsConfiguration(const TlsSettings& tls);

}  // namespace tolvane::hl7
