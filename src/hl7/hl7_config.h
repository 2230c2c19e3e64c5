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
//   priority=S                      RF1-2 (table 0280: S, A, R, or stat, asap,
//                                   routine), default S
//   patient_id_authority=...        PID-3.4, the assigning authority
//   patient_id_type=MR              PID-3.5 (table 0203), default MR
//   station=...                     RF1-6.2, at most 9 bytes; default the
//                                   host's name up to its first dot
//   charset=UNICODE UTF-8           MSH-18 and the message's bytes: UNICODE
//                                   UTF-8, UNICODE, BIG-5, ASCII or 8859/1
//   accept_acks=AL                  MSH-15: AL or NE
//   application_acks=NE             MSH-16: AL, NE or ER; both given empty:
//                                   original mode
//   ack_timeout=30                  seconds from the connection to the ACK
//   tls=false                       true: MLLP inside TLS; the receiver's
//                                   certificate must verify and match its name
//   ca_file=...                     the CAs (PEM) that may sign it; default the
//                                   system's trust store
//   client_certificate=...          our certificate (PEM), when the receiver
//   client_key=...                  asks for one, and its key (PEM)
//
// Without a receiver nothing is sent.
#pragma once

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

// $XDG_CONFIG_HOME/tolvane/tolvane.conf when XDG_CONFIG_HOME is an absolute
// path, otherwise ~/.config/tolvane/tolvane.conf.
QString defaultConfigPath();

// Reads the [hl7] group; a missing file is an empty configuration. Throws
// tolvane::Error naming the key and the value when the file cannot be read,
// its receiver is not HOST:PORT, ack_timeout is not a whole number of
// seconds from 1, tls is neither true nor false, a code is not in its table
// (code_tables.h, charset.h, ack_mode.h), or a text does not fit its field
// (checkReferralParties).
Hl7Config loadHl7Config(const QString& path);

}  // namespace tolvane::hl7
