// SPDX-License-Identifier: GPL-3.0-or-later
// Where referrals go: the [hl7] group of the program's configuration file,
// $XDG_CONFIG_HOME/tolvane/tolvane.conf (by default
// ~/.config/tolvane/tolvane.conf), in Qt's INI form:
//
//   [hl7]
//   receiver=HOST:PORT              the receiver's MLLP address; IPv6 as [ADDR]:PORT
//   sending_facility=...            MSH-4
//   receiving_application=...       MSH-5
//   receiving_facility=...          MSH-6
//   referring_provider_id=...       PRD-7
//   referring_provider_name=...     PRD-2
//
// Without a receiver nothing is sent.
#pragma once

#include "hl7/referral_message.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tolvane::hl7 {

struct ReceiverAddress {
    QString host;
    std::uint16_t port = 0;
    friend bool operator==(const ReceiverAddress&, const ReceiverAddress&) = default;
};

struct Hl7Config {
    std::optional<ReceiverAddress> receiver;
    ReferralParties parties;
};

// HOST:PORT, or [IPV6]:PORT; the port from 1 to 65535. Throws
// tolvane::Error naming the text and the expected form otherwise.
ReceiverAddress parseReceiverAddress(const QString& text);

// $XDG_CONFIG_HOME/tolvane/tolvane.conf when XDG_CONFIG_HOME is an absolute
// path, otherwise ~/.config/tolvane/tolvane.conf.
QString defaultConfigPath();

// Reads the [hl7] group; a missing file is an empty configuration. Throws
// tolvane::Error when the file cannot be read or its receiver is not
// HOST:PORT.
Hl7Config loadHl7Config(const QString& path);

}  // namespace tolvane::hl7
