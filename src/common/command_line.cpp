// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/command_line.h"

#include "common/error.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace tolvane {

QString commandLineError(const QCommandLineParser& parser, const QStringList& args) {
    const QStringList unknown = parser.unknownOptionNames();
    // unknownOptionNames() holds names without their dashes, so the arguments after the program
    // name are searched for the one typed: "--bogus=1" is cut at '=' to "--bogus" and stripped to
    // "bogus", which matches, and "--bogus" is reported.
    if (!unknown.isEmpty())
        for (const QString& arg : args.mid(1))
            if (arg.startsWith(u'-') && arg.section(u'=', 0, 0).remove(QRegularExpression("^--?")) == unknown.first())
                return "Unknown option '" + arg.section(u'=', 0, 0) + "'.";
    // With no unknown option, or none found as typed, Qt's own text stands.
    return parser.errorText();
}

void parseCommandLine(QCommandLineParser& parser, const QStringList& args) {
    if (!parser.parse(args)) throw Error(commandLineError(parser, args).toStdString());
    if (!parser.positionalArguments().isEmpty())
        throw Error(("Unexpected argument '" + parser.positionalArguments().first() + "'.").toStdString());
}

}  // namespace tolvane
