// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command-line options. The record server itself needs none;
// these answer the operator's questions and point one run elsewhere:
//   -h, --help             print the usage and exit
//   -v, --version          print the version and exit
//   --hl7-receiver HOST:PORT  send referrals to this HL7 receiver for this
//                          run, in place of the configuration's
//                          (hl7/hl7_config.h)
//   --store-fhir-token     store the FHIR bearer token read from standard
//                          input in the desktop keyring and exit
//                          (fhir_token.h)
// Qt's own options (-platform NAME, -style NAME, ...) are accepted and left
// to the application object; anything else is an error.
#pragma once

#include "hl7/hl7_config.h"

#include <QString>

class QCommandLineParser;

#include <optional>

namespace tolvane {

struct ProgramOptions {
    bool help = false;
    bool version = false;
    std::optional<hl7::ReceiverAddress> hl7Receiver;
    bool storeFhirToken = false;
    // Qt's -platform and -platformpluginpath, checked before Qt starts
    // (platforms.h).
    std::optional<QString> platform;
    QString platformPluginPath;
};

// Parses the arguments with `parser`, which holds the caller's options,
// accepting Qt's own beside them. Throws tolvane::Error naming the fault
// for an unknown option, a stray argument or an option without its value.
void parseWithQtOptions(QCommandLineParser& parser, int argc, const char* const* argv);

// Throws tolvane::Error naming the fault for an unknown option, a stray
// argument, an option without its value, or an --hl7-receiver that is not
// HOST:PORT.
ProgramOptions parseProgramOptions(int argc, const char* const* argv);

// "tolvane 0.1": the project's version.
QString programVersion();

// The text of --help, ending with a line break.
QString programUsage();

}  // namespace tolvane
