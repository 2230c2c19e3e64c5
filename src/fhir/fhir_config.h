// SPDX-License-Identifier: GPL-3.0-or-later
// Where FHIR referrals go: the [fhir] group of tolvane.conf (its keys and
// their help in fhirKeys()). Without a base_url nothing is sent this way.
#pragma once

#include "config/configuration.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace tolvane::fhir {

enum class Auth { None, Bearer, SmartBackend };

struct SmartSettings {
    QUrl tokenUrl;
    QString clientId;
    QString privateKey;  // PEM file, RSA (RS384) or EC P-384 (ES384)
    QString scope;
};

struct FhirConfig {
    QUrl baseUrl;  // empty: not configured
    QString caFile;
    QString clientCertificate;
    QString clientKey;
    Auth auth = Auth::None;
    QString tokenFile;  // bearer: the file the token is read from
    // bearer: the token itself, where the desktop keyring holds one (it wins
    // over tokenFile). Never logged or shown.
    QByteArray bearerToken;
    SmartSettings smart;
    QString identifierSystem;  // the Patient identifier's system
    QString organization;      // the station's Organization identifier
    QString priority;          // [hl7] priority (table 0280 code)
    QString station;           // the system of the referral's identifier
};

// The group's keys, for the configuration's table.
config::GroupSpec fhirKeys();

// The [fhir] group, with [hl7]'s priority, assigning authority and station
// for what the two ways share. Throws tolvane::Error with the group's
// problems when the files leave it unusable, and naming the key when keys
// do not fit together (http without allow_plain_http, smart-backend without
// its token_url, ...).
FhirConfig fhirConfigFrom(const config::Configuration& configuration);

// The bearer token in `path`: the file must be the user's own and readable
// by nobody else (0600 or stricter), else tolvane::Error says why. The token
// is its first line.
QByteArray readTokenFile(const QString& path);

}  // namespace tolvane::fhir
