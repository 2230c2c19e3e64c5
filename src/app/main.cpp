// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the application object, the main window from its stored
// layout (which runs FormCreate), the message loop; exit code 0. The options
// of options.h serve the documentation, the demonstration and the operator's
// questions; --help and --version answer before anything starts.
#include "app/demo/screenshot.h"
#include "app/demo/skype_buttons.h"
#include "app/error_box.h"
#include "app/headless.h"
#include "app/options.h"
#include "app/platforms.h"
#include "common/quit_signals.h"
#include "app/servermain.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    tolvane::ProgramOptions options;
    try {
        options = tolvane::parseProgramOptions(argc, argv);
        // -platform wins over QT_QPA_PLATFORM, as in Qt; --screenshot
        // chooses its own.
        const QString platform = options.platform ? *options.platform : qEnvironmentVariable("QT_QPA_PLATFORM");
        if (!platform.isEmpty() && !options.help && !options.version && !options.screenshots)
            tolvane::checkPlatform(platform, options.platformPluginPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvane: %s\nTry 'tolvane --help'.\n", e.what());
        return 2;
    }
    if (options.help || options.version) {
        const QString text = options.help ? tolvane::programUsage() : tolvane::programVersion() + u'\n';
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    // Pictures look the same on every machine, with or without a display.
    if (options.screenshots) qputenv("QT_QPA_PLATFORM", "offscreen");

    tolvane::Application app(argc, argv);
    if (options.screenshots) {
        bool done = false;
        tolvane::guarded([&] {
            tolvane::renderWindowPages(*options.screenshots);
            done = true;
        });
        return done ? 0 : 1;
    }
    int exitCode = 0;
    tolvane::guarded([&] {
        tolvane::QuitOnSignals quitOnSignals;
        // A signal while a start-up error box waits for OK (the event loop
        // has not begun, so asking it to quit would be lost): the box
        // closes and the program ends as it would from its window.
        bool quitting = false;
        QObject::connect(&quitOnSignals, &tolvane::QuitOnSignals::received, [&quitting] {
            quitting = true;
            tolvane::closeErrorBoxes();
        });
        tolvane::ServerSettings settings;
        settings.hl7Receiver = options.hl7Receiver;
        tolvane::TfrmServer frmServer(settings);
        if (quitting) return;
        // Without a display the record service is all the program does:
        // when it could not start (the message is out), nothing is left
        // to wait for.
        if (tolvane::headlessPlatform() && frmServer.recordPort() == 0 && frmServer.recordTlsPort() == 0) {
            exitCode = 1;
            return;
        }
        // Nobody sees the window: say whether the record is served. A
        // failure has already gone to standard error through the error box.
        if (tolvane::headlessPlatform()) {
            if (frmServer.recordPort() != 0)
                std::printf("%s: %s\n", qPrintable(tolvane::errorBoxCaption()),
                            qPrintable(tolvane::servingLine(frmServer.recordPort())));
            if (frmServer.recordTlsPort() != 0)
                std::printf("%s: %s over TLS\n", qPrintable(tolvane::errorBoxCaption()),
                            qPrintable(tolvane::servingLine(frmServer.recordTlsPort())));
            std::fflush(stdout);
        }
        frmServer.show();
        if (options.pressSkypeButtons) tolvane::pressSkypeButtons(frmServer);
        app.exec();
    });
    return exitCode;
}
