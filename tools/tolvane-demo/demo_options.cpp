// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/tolvane-demo/demo_options.h"

#include "app/options.h"
#include "common/error.h"

#include <QCommandLineParser>

namespace tolvane {

// Declares only three options and lets parseWithQtOptions run the parse; anything unset keeps its
// default (help false, both optionals empty).
DemoOptions parseDemoOptions(int argc, const char* const* argv) {
    QCommandLineParser parser;
    // Without a value name this is a plain flag; the other two take an argument.
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption screenshot("screenshot", QString(), QStringLiteral("DIR"));
    const QCommandLineOption hl7Receiver("hl7-receiver", QString(), QStringLiteral("HOST:PORT"));
    parser.addOptions({help, screenshot, hl7Receiver});
    // Must come before any isSet or value call, which read this parse's result.
    parseWithQtOptions(parser, argc, argv);

    DemoOptions options;
    options.help = parser.isSet(help);
    if (parser.isSet(screenshot)) {
        const QString directory = parser.value(screenshot);
        // An explicitly empty value, such as --screenshot "", gets past the parser as set, so it
        // is refused here.
        if (directory.isEmpty()) throw Error("--screenshot needs a directory: --screenshot DIR");
        options.screenshots = directory;
    }
    // Checking HOST:PORT is left wholly to hl7::parseReceiverAddress, so a malformed address fails
    // with whatever that function reports.
    if (parser.isSet(hl7Receiver)) options.hl7Receiver = hl7::parseReceiverAddress(parser.value(hl7Receiver));
    return options;
}

// Lists the same three options declared in parseDemoOptions; adding an option means changing both.
QString demoUsage() {
    return QStringLiteral(
        "Usage: tolvane-demo [OPTION]...\n"
        "The record server's window driven as an operator would drive it. Without\n"
        "options it starts the window as tolvane does, presses \"Step 1: Attach Skype\"\n"
        "at start and \"Step 2\" once attached (or after ten seconds).\n"
        "\n"
        "Options:\n"
        "  -h, --help             print this help and exit\n"
        "  --screenshot DIR       draw the window's two pages into DIR as PNG pictures\n"
        "                         and exit (a call in progress with the Skype client\n"
        "                         stand-in; no port 21, no session bus)\n"
        "  --hl7-receiver HOST:PORT\n"
        "                         as tolvane's\n");
}

}  // namespace tolvane
