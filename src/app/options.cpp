// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/options.h"

#include "app/program_config.h"
#include "app/version.h"
#include "common/command_line.h"
#include "config/config_paths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace tolvane {

namespace {
// Qt's documented options of QGuiApplication and QApplication: the
// application object takes them out of the arguments itself.
const QStringList kQtOptionsWithValue{"platform",        "platformpluginpath", "platformtheme", "plugin",
                                      "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
                                      "display",         "geometry",           "style",         "stylesheet",
                                      "qmljsdebugger"};
const QStringList kQtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync"};

// --help in the operator's language; the key tables stay as the manual has them.
struct UsageWords {
    Q_DECLARE_TR_FUNCTIONS(tolvane::ProgramUsage)
};
}  // namespace

void parseWithQtOptions(QCommandLineParser& parser, int argc, const char* const* argv) {
    // Qt's options are single-dash words ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QString& name : kQtOptionsWithValue)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    for (const QString& name : kQtFlags) parser.addOption(QCommandLineOption(name));

    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    parseCommandLine(parser, args);
}

ProgramOptions parseProgramOptions(int argc, const char* const* argv) {
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    const QCommandLineOption hl7Receiver("hl7-receiver", QString(), QStringLiteral("HOST:PORT"));
    const QCommandLineOption storeFhirToken("store-fhir-token");
    parser.addOptions({help, version, hl7Receiver, storeFhirToken});
    parseWithQtOptions(parser, argc, argv);

    ProgramOptions options;
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    options.storeFhirToken = parser.isSet(storeFhirToken);
    if (parser.isSet(QStringLiteral("platform"))) options.platform = parser.value(QStringLiteral("platform"));
    options.platformPluginPath = parser.value(QStringLiteral("platformpluginpath"));
    if (parser.isSet(hl7Receiver)) options.hl7Receiver = hl7::parseReceiverAddress(parser.value(hl7Receiver));
    return options;
}

QString programVersion() { return QStringLiteral("tolvane " TOLVANE_VERSION); }

QString programUsage() {
    return UsageWords::tr(
               "Usage: tolvane [OPTION]...\n"
               "Tolvane %1: serves one patient's referral record (HL7 v2.4 REF^I12 in XML,\n"
               "Big5) to every client of TCP port 21, and dials Skype names from its window.\n"
               "\n"
               "Options:\n"
               "  -h, --help             print this help and exit\n"
               "  -v, --version          print the version and exit\n"
               "  --hl7-receiver HOST:PORT\n"
               "                         send referrals (\"Send referral\") to this HL7 MLLP\n"
               "                         receiver for this run, in place of the file's\n"
               "  --store-fhir-token     store the FHIR bearer token, the first line of\n"
               "                         standard input, in the desktop keyring and exit\n"
               "                         (an empty line removes it)\n"
               "\n"
               "Configuration: %2 (the administrator's), then\n"
               "$XDG_CONFIG_HOME/tolvane/tolvane.conf (by default ~/.config/tolvane/tolvane.conf),\n"
               "which overrides it key by key except for the keys [locked] keys = GROUP.KEY, ...\n"
               "of the first names. Booleans: true/false, yes/no, on/off, 1/0; durations: 30s,\n"
               "2min. An unknown group or key, a key given twice or a bad value is refused;\n"
               "without a display the program then ends with status 2. The groups:\n"
               "\n")
               .arg(QStringLiteral(TOLVANE_VERSION), config::systemConfigPath()) +
           programKeyTable().describe() +
           UsageWords::tr(
               "\n"
               "Referrals wait in $XDG_DATA_HOME/tolvane/outbox/ until acknowledged or\n"
               "rejected. See /usr/share/doc/tolvane/docs/security.md and\n"
               "/usr/share/doc/tolvane/docs/hl7.md; examples in /usr/share/doc/tolvane/docs/examples/.\n"
               "\n"
               "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n"
               "Without a display, set QT_QPA_PLATFORM=offscreen: the window is not shown,\n"
               "the record is still served. SIGINT and SIGTERM end the program as closing\n"
               "its window does.\n");
}

}  // namespace tolvane
