// The program's command-line options. The record server itself needs none;
// these serve the documentation, the demonstration of the whole road and
// the operator's questions:
//   -h, --help             print the usage and exit
//   -v, --version          print the version and exit
//   --screenshot DIR       render the window's pages to PNG and exit
//                          (demo/screenshot.h)
//   --press-skype-buttons  press "Step 1" at start and "Step 2" once attached
//                          (demo/skypebuttons.h)
// Qt's own options (-platform NAME, -style NAME, ...) are accepted and left
// to the application object; anything else is an error.
#pragma once

#include <QString>

#include <optional>

namespace tolvane {

struct ProgramOptions {
    bool help = false;
    bool version = false;
    std::optional<QString> screenshots;
    bool pressSkypeButtons = false;
};

// Throws tolvane::Error naming the fault for an unknown option, a stray
// argument or an option without its value.
ProgramOptions parseProgramOptions(int argc, const char *const *argv);

// "tolvane 0.1": the project's version.
QString programVersion();

// The text of --help, ending with a line break.
QString programUsage();

} // namespace tolvane
