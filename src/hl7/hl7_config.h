// SPDX-License-Identifier: GPL-3.0-or-later
// Where referrals go: the [hl7] group of tolvane.conf (config/configuration.h;
// its keys and their help in hl7Keys()). Without a receiver nothing is sent.
#pragma once

#include "config/configuration.h"
#include "hl7/referral_message.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tolvane::hl7 {

struct ReceiverAddress {
    QString host;
    std::uint16_t port = 0;
    friend bool operator==(const ReceiverAddress&, const ReceiverAddress&) = default;
};

struct TlsSettings {
    bool enabled = false;
    QString caFile;  // empty: the system's trust store
    QString clientCertificate;
    QString clientKey;
};

struct Hl7Config {
    std::optional<ReceiverAddress> receiver;
    ReferralParties parties;
    std::chrono::seconds ackTimeout{30};
    TlsSettings tls;
};

// HOST:PORT, or [IPV6]:PORT; the port from 1 to 65535. Throws
// tolvane::Error naming the text and the expected form otherwise.
ReceiverAddress parseReceiverAddress(const QString& text);

// The group's keys, for the configuration's table.
config::GroupSpec hl7Keys();

// The [hl7] group of the configuration. Throws tolvane::Error with the
// group's problems when the files leave it unusable.
Hl7Config hl7ConfigFrom(const config::Configuration& configuration);

}  // namespace tolvane::hl7
