// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/options.h"

#include "app/version.h"
#include "common/command_line.h"
#include "common/error.h"

#include <QCommandLineParser>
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
}  // namespace

void parseWithQtOptions(QCommandLineParser& parser, int argc, const char* const* argv) {
    // Qt's options are single-dash words ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QString& name : kQtOptionsWithValue)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    for (const QString& name : kQtFlags) parser.addOption(QCommandLineOption(name));

    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(args)) throw Error(commandLineError(parser, args).toStdString());
    if (!parser.positionalArguments().isEmpty())
        throw Error(("Unexpected argument '" + parser.positionalArguments().first() + "'.").toStdString());
}

ProgramOptions parseProgramOptions(int argc, const char* const* argv) {
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"v", "version"});
    const QCommandLineOption hl7Receiver("hl7-receiver", QString(), QStringLiteral("HOST:PORT"));
    parser.addOptions({help, version, hl7Receiver});
    parseWithQtOptions(parser, argc, argv);

    ProgramOptions options;
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    if (parser.isSet(QStringLiteral("platform"))) options.platform = parser.value(QStringLiteral("platform"));
    options.platformPluginPath = parser.value(QStringLiteral("platformpluginpath"));
    if (parser.isSet(hl7Receiver)) options.hl7Receiver = hl7::parseReceiverAddress(parser.value(hl7Receiver));
    return options;
}

QString programVersion() { return QStringLiteral("tolvane " TOLVANE_VERSION); }

QString programUsage() {
    return QStringLiteral(
        "Usage: tolvane [OPTION]...\n"
        "Tolvane " TOLVANE_VERSION
        ": serves one patient's referral record (HL7 v2.4 REF^I12 in XML,\n"
        "Big5) to every client of TCP port 21, and dials Skype names from its window.\n"
        "\n"
        "Options:\n"
        "  -h, --help             print this help and exit\n"
        "  -v, --version          print the version and exit\n"
        "  --hl7-receiver HOST:PORT\n"
        "                         send referrals (\"Send referral\") to this HL7 MLLP\n"
        "                         receiver for this run, in place of the file's\n"
        "\n"
        "Configuration: $XDG_CONFIG_HOME/tolvane/tolvane.conf (by default\n"
        "~/.config/tolvane/tolvane.conf), group [hl7]:\n"
        "  receiver=HOST:PORT                 the HL7 receiver (IPv6 as [ADDRESS]:PORT)\n"
        "  sending_facility=TEXT              MSH-4\n"
        "  receiving_application=TEXT         MSH-5\n"
        "  receiving_facility=TEXT            MSH-6\n"
        "  referring_provider_id=TEXT         PRD-7, the referring provider's id\n"
        "  referring_provider_name=TEXT       PRD-2, the referring provider's name\n"
        "  priority=CODE                      RF1-2: S, A, R, stat, asap, routine (default S)\n"
        "  patient_id_authority=TEXT          PID-3.4, who assigned the patient's ID\n"
        "  patient_id_type=CODE               PID-3.5, table 0203 (default MR)\n"
        "  station=TEXT                       RF1-6.2, 9 bytes (default the host's name)\n"
        "  charset=CODE                       MSH-18: UNICODE UTF-8 (default), UNICODE,\n"
        "                                     BIG-5, ASCII, 8859/1\n"
        "  accept_acks=AL|NE                  MSH-15 (default AL)\n"
        "  application_acks=AL|NE|ER          MSH-16 (default NE); both empty: original\n"
        "  ack_timeout=SECONDS                wait for the ACK (default 30)\n"
        "  tls=true|false                     MLLP inside TLS (default false)\n"
        "  ca_file=PATH                       CAs for the receiver (default: system's)\n"
        "  client_certificate=PATH            our certificate (PEM), if asked for\n"
        "  client_key=PATH                    its private key (PEM)\n"
        "Referrals wait in $XDG_DATA_HOME/tolvane/outbox/ until acknowledged or\n"
        "rejected.\n"
        "Group [record] narrows and encrypts the record service:\n"
        "  listen=ADDRESS, ...                serve on these addresses only\n"
        "  allow=NETWORK, ...                 only these hosts/networks (CIDR) get it\n"
        "  port=PORT                          plain TCP port (21; 0: off)\n"
        "  tls_port=PORT, tls_certificate=FILE, tls_key=FILE, tls_client_ca=FILE\n"
        "                                     the record over TLS as well\n"
        "Group [audit]: file=PATH (default $XDG_DATA_HOME/tolvane/audit.log),\n"
        "syslog=true|false. See docs/security.md.\n"
        "\n"
        "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n"
        "Without a display, set QT_QPA_PLATFORM=offscreen: the window is not shown,\n"
        "the record is still served. SIGINT and SIGTERM end the program as closing\n"
        "its window does.\n");
}

}  // namespace tolvane
