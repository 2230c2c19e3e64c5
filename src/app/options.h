// The program's command-line options. The record server itself takes none;
// these serve the documentation and the demonstration of the whole road:
//   --screenshot DIR       render the window's pages to PNG and exit
//                          (screenshot.h)
//   --press-skype-buttons  press "Step 1" at start and "Step 2" once attached
//                          (skypebuttons.h)
//   --hl7-receiver HOST:PORT  send referrals to this HL7 receiver for this
//                          run, in place of the configuration's
//                          (hl7/hl7config.h)
// Anything else (Qt's own options, for example) is left alone.
#pragma once

#include "hl7/hl7config.h"

#include <QString>

#include <optional>

namespace tolvane {

struct ProgramOptions {
    std::optional<QString> screenshots;
    bool pressSkypeButtons = false;
    std::optional<hl7::ReceiverAddress> hl7Receiver;
};

// Throws tolvane::Error when --screenshot lacks its directory or
// --hl7-receiver its HOST:PORT.
ProgramOptions parseProgramOptions(int argc, const char *const *argv);

} // namespace tolvane
