// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command-line options. The record server itself needs none;
// these serve the documentation, the demonstration of the whole road and
// the operator's questions:
//   -h, --help             print the usage and exit
//   -v, --version          print the version and exit
//   --screenshot DIR       render the window's pages to PNG and exit
//                          (demo/screenshot.h)
//   --press-skype-buttons  press "Step 1" at start and "Step 2" once attached
//                          (demo/skype_buttons.h)
//   --hl7-receiver HOST:PORT  send referrals to this HL7 receiver for this
//                          run, in place of the configuration's
//                          (hl7/hl7_config.h)
// Qt's own options (-platform NAME, -style NAME, ...) are accepted and left
// to the application object; anything else is an error.
#pragma once

#include "hl7/hl7_config.h"

#include <QString>

#include <optional>

namespace tolvane {

struct ProgramOptions {
    bool help = false;
    bool version = false;
    std::optional<QString> screenshots;
    bool pressSkypeButtons = false;
    std::optional<hl7::ReceiverAddress> hl7Receiver;
    // Qt's -platform and -platformpluginpath, checked before Qt starts
    // (platforms.h).
    std::optional<QString> platform;
    QString platformPluginPath;
};

// Throws tolvane::Error naming the fault for an unknown option, a stray
// argument, an option without its value, or an --hl7-receiver that is not
// HOST:PORT.
ProgramOptions parseProgramOptions(int argc, const char* const* argv);

// "tolvane 0.1": the project's version.
QString programVersion();

// The text of --help, ending with a line break.
QString programUsage();

}  // namespace tolvane
