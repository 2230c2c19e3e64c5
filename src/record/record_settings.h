// SPDX-License-Identifier: GPL-3.0-or-later
// Where and to whom the record is served: the [record] group of
// tolvane.conf (config/configuration.h):
//
//   [record]
//   listen = 127.0.0.1, ::1          addresses to serve on; default: every one
//   allow = 10.1.0.0/16, fd00::/8    who may fetch; default: everyone
//   port = 21                        plain TCP; 0 turns it off
//   tls_port = 2121                  the record over TLS as well
//   tls_certificate = /etc/...pem    the server's certificate chain (PEM)
//   tls_key = /etc/...key            its private key (PEM)
//   tls_client_ca = /etc/...pem      clients need a certificate signed by it
//
// A bad value is an error naming the key and the value: nothing is served
// rather than more than was asked.
#pragma once

#include "config/configuration.h"
#include "record/allow_list.h"
#include "record/record_service.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane {

struct RecordSettings {
    std::vector<IpAddress> listen;                // empty: every address
    std::optional<std::vector<IpNetwork>> allow;  // unset: everyone
    std::uint16_t port = 21;                      // 0: no plain TCP
    std::optional<RecordService::Options::Tls> tls;

    // Whether the plain port is open to every host that reaches it.
    bool servesEveryone() const { return port != 0 && listen.empty() && !allow; }
    // Sets listen, plain, allow and tls of the service's options (the port
    // only when the settings serve plain TCP: tests keep their own).
    void applyTo(RecordService::Options& options) const;
};

// The group's keys and values as the file has them (a list value joined by
// ", "). Throws tolvane::Error naming the key and the value for a bad value
// or an unknown key (a misspelt "allow" must not serve everyone).
RecordSettings parseRecordSettings(const QMap<QString, QString>& values);

// The group's keys, for the configuration's table.
config::GroupSpec recordKeys();

// The [record] group of the configuration; unset keys are the defaults.
// Throws tolvane::Error as parseRecordSettings() does, or with the group's
// problems when the files leave it unusable.
RecordSettings recordSettingsFrom(const config::Configuration& configuration);

// The line said at start when the record is served to everyone: "serving
// the patient record to every host that can reach port 21; see allow in
// tolvane.conf".
QString everyoneWarning(std::uint16_t port);

}  // namespace tolvane
