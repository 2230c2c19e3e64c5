// SPDX-License-Identifier: GPL-3.0-or-later
// The FHIR bearer token ([fhir] auth = bearer) in the desktop keyring: read
// once when the sender is set up, and put there by `tolvane
// --store-fhir-token` from standard input (so it shows in no process list and
// no shell history). Where no keyring holds one, token_file names a 0600
// file instead. The token is never logged or shown.
#pragma once

#include "fhir/fhir_config.h"

#include <QString>

namespace tolvane {

// The key the token is stored under, beside the SIP password.
inline constexpr char kFhirTokenKey[] = "fhir-bearer-token";

// For auth = bearer: the keyring's token into `config.bearerToken` when the
// keyring runs and holds one; otherwise `config.tokenFile` stays the way.
// Throws tolvane::Error when neither can give a token.
void takeBearerToken(fhir::FhirConfig& config);

// Stores `token` (its first line, trimmed) in the keyring; an empty one
// removes the stored token. Returns what was done, for the operator; throws
// tolvane::Error with the keyring's reason when it refuses or none runs.
QString storeFhirToken(const QString& token);

// `tolvane --store-fhir-token`: reads the token's line from standard input
// (without echo at a terminal), stores it, says so; the program's exit
// status, 1 with the reason on standard error when nothing was stored.
int storeFhirTokenFromInput(int argc, char** argv);

}  // namespace tolvane
