#include "app/options.h"

#include "app/version.h"
#include "record/error.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QStringList>

namespace tolvane {

namespace {
// Qt's documented options of QGuiApplication and QApplication: the
// application object takes them out of the arguments itself.
const QStringList kQtOptionsWithValue{
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "qmljsdebugger"};
const QStringList kQtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync"};
} // namespace

ProgramOptions parseProgramOptions(int argc, const char *const *argv)
{
    QCommandLineParser parser;
    // Qt's options are single-dash words ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    const QCommandLineOption screenshot("screenshot", QString(), QStringLiteral("DIR"));
    const QCommandLineOption press("press-skype-buttons");
    parser.addOptions({help, version, screenshot, press});
    for (const QString &name : kQtOptionsWithValue) parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    for (const QString &name : kQtFlags) parser.addOption(QCommandLineOption(name));

    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(args)) {
        // The option as it was typed, dashes and all: "--bogus", not "bogus".
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            for (const QString &arg : args.mid(1))
                if (arg.startsWith(u'-') && arg.section(u'=', 0, 0).remove(QRegularExpression("^--?")) == unknown.first())
                    throw Error(("Unknown option '" + arg.section(u'=', 0, 0) + "'.").toStdString());
        throw Error(parser.errorText().toStdString());
    }
    if (!parser.positionalArguments().isEmpty())
        throw Error(("Unexpected argument '" + parser.positionalArguments().first() + "'.").toStdString());

    ProgramOptions options;
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    options.pressSkypeButtons = parser.isSet(press);
    if (parser.isSet(screenshot)) {
        const QString directory = parser.value(screenshot);
        if (directory.isEmpty()) throw Error("--screenshot needs a directory: --screenshot DIR");
        options.screenshots = directory;
    }
    return options;
}

QString programVersion()
{
    return QStringLiteral("tolvane " TOLVANE_VERSION);
}

QString programUsage()
{
    return QStringLiteral(
        "Usage: tolvane [OPTION]...\n"
        "Tolvane " TOLVANE_VERSION ": serves one patient's referral record (HL7 v2.4 REF^I12 in XML,\n"
        "Big5) to every client of TCP port 21, and dials Skype names from its window.\n"
        "\n"
        "Options:\n"
        "  -h, --help             print this help and exit\n"
        "  -v, --version          print the version and exit\n"
        "  --screenshot DIR       draw the window's two pages into DIR as PNG pictures\n"
        "                         and exit\n"
        "  --press-skype-buttons  press \"Step 1: Attach Skype\" at start and \"Step 2\"\n"
        "                         once attached\n"
        "\n"
        "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n"
        "Without a display, set QT_QPA_PLATFORM=offscreen: the window is not shown,\n"
        "the record is still served. SIGINT and SIGTERM end the program as closing\n"
        "its window does.\n");
}

} // namespace tolvane
