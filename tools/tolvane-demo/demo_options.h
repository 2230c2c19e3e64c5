// SPDX-License-Identifier: GPL-3.0-or-later
// tolvane-demo's command-line options:
//   -h, --help                 print the usage and exit
//   --screenshot DIR           draw the window's pages to PNG and exit
//                              (screenshot.h)
//   --hl7-receiver HOST:PORT   as tolvane's
// Qt's own options are accepted and left to the application object.
#pragma once

#include "hl7/hl7_config.h"

#include <QString>

#include <optional>

namespace tolvane {

struct DemoOptions {
    bool help = false;
    std::optional<QString> screenshots;
    std::optional<hl7::ReceiverAddress> hl7Receiver;
};

// Throws tolvane::Error naming the fault, as tolvane's options do, and for
// an empty --screenshot directory.
DemoOptions parseDemoOptions(int argc, const char* const* argv);

// The text of --help, ending with a line break.
QString demoUsage();

}  // namespace tolvane
