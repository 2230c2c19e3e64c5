// SPDX-License-Identifier: GPL-3.0-or-later
// One wording for command-line mistakes in both programs.
#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace tolvane {

// What was wrong with `args` (program name first) after parser.parse()
// failed: "Unknown option '--bogus'." names the option as it was typed,
// dashes and all; any other fault in Qt's words.
QString commandLineError(const QCommandLineParser& parser, const QStringList& args);

// Parses `args` (program name first) with `parser`, which holds the
// caller's options. Throws tolvane::Error in the one wording for an unknown
// option, an option without its value (or with one it takes none of) and a
// stray argument: "Unexpected argument 'stray'.".
void parseCommandLine(QCommandLineParser& parser, const QStringList& args);

}  // namespace tolvane
