// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's title and its service line say about the record
// service: a window that serves nothing must not look like one that does,
// and a record open to every host must not pass unseen.
#pragma once

#include <QString>

#include <cstdint>

namespace tolvane {

struct RecordServiceState {
    std::uint16_t port = 0;     // plain port listening; 0: none
    std::uint16_t tlsPort = 0;  // TLS port listening; 0: none
    // Why activation failed (the error's message); empty when it did not.
    QString failure;
    // The plain port is open to every host that reaches it.
    bool servesEveryone = false;
};

struct ServiceNotice {
    QString title;  // the window's title
    QString line;   // the line on both pages; empty while all is well
    // The line reports a fault (not serving), not just a warning.
    bool notServing = false;
};

ServiceNotice serviceNotice(const RecordServiceState& state);

}  // namespace tolvane
