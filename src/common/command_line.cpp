// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/command_line.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace tolvane {

QString commandLineError(const QCommandLineParser& parser, const QStringList& args) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        for (const QString& arg : args.mid(1))
            if (arg.startsWith(u'-') && arg.section(u'=', 0, 0).remove(QRegularExpression("^--?")) == unknown.first())
                return "Unknown option '" + arg.section(u'=', 0, 0) + "'.";
    return parser.errorText();
}

}  // namespace tolvane
