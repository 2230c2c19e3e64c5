// SPDX-License-Identifier: GPL-3.0-or-later
// What a receiver's acknowledgement says about one message.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane::hl7 {

struct Ack {
    enum class Outcome {
        Accepted,  // MSA-1 AA or CA
        Error,     // AE or CE: not taken now; many engines mean "try again later"
        Rejected,  // AR or CR: the receiver will not take it as it is
    };
    Outcome outcome;
    QString code;  // MSA-1, in capitals
    // CA, CE, CR: the receiver's commit acknowledgement (enhanced mode); an
    // application acknowledgement may follow.
    bool commit = false;
    QString controlId;  // MSA-2: the control id of the message acknowledged
    // The receiver's reason: MSA-3, else the text of its first ERR segment
    // that has one (v2.5's ERR-8 user message, ERR-3 error code, or v2.4's
    // ERR-1 code), else empty.
    QString reason;
};

// Empty when the bytes are not an ACK: no MSH, no MSA, or an MSA-1 outside
// the acknowledgement codes of table 0008. Read as leniently as common MLLP
// peers write: the code in any case, and an MSH-2 with v2.7's fifth encoding
// character (truncation, "^~\\&#").
std::optional<Ack> parseAck(const QByteArray& message);

}  // namespace tolvane::hl7
