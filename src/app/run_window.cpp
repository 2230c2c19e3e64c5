// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/run_window.h"

#include "app/error_box.h"
#include "app/headless.h"
#include "app/program_config.h"
#include "common/quit_signals.h"

#include <cstdio>

namespace tolvane {

int runWindow(QApplication& app, ServerSettings settings, const std::function<void(TfrmServer&)>& shown) {
    if (!settings.configuration)
        settings.configuration = std::make_shared<const config::Configuration>(loadProgramConfiguration());
    // Without a display nobody could see what a bad file leaves undone:
    // nothing starts, before anything is served or sent.
    if (headlessPlatform() && !settings.configuration->problems().empty()) {
        for (const config::Problem& p : settings.configuration->problems())
            std::fprintf(stderr, "tolvane: %s\n", qPrintable(p.text()));
        return 2;
    }
    // Nobody sees a blinking text cursor there, and its timer would wake
    // the program twice a second.
    if (headlessPlatform()) QApplication::setCursorFlashTime(0);
    int exitCode = 0;
    guarded([&] {
        QuitOnSignals quitOnSignals(nullptr, true);
        // A signal while a start-up error box waits for OK (the event loop
        // has not begun, so asking it to quit would be lost): the box
        // closes and the program ends as it would from its window.
        bool quitting = false;
        QObject::connect(&quitOnSignals, &QuitOnSignals::received, [&quitting] {
            quitting = true;
            closeErrorBoxes();
        });
        TfrmServer frmServer(settings);
        if (quitting) return;
        // Settings that are not valid are refused, never half used: without
        // a window nobody could see that referrals are not sent.
        if (headlessPlatform() && frmServer.referralSending().settingsRefused()) {
            exitCode = 2;
            return;
        }
        // logrotate's postrotate: the audit file is opened anew; nothing
        // else is read again.
        QObject::connect(&quitOnSignals, &QuitOnSignals::hangUp, [&frmServer] { frmServer.reopenAuditFile(); });
        // Without a display the record service is all the program does:
        // when it could not start (the message is out), nothing is left
        // to wait for.
        if (headlessPlatform() && frmServer.recordPort() == 0 && frmServer.recordTlsPort() == 0) {
            exitCode = 1;
            return;
        }
        // Nobody sees the window: say whether the record is served. A
        // failure has already gone to standard error through the error box.
        if (headlessPlatform()) {
            if (frmServer.recordPort() != 0)
                std::printf("%s: %s\n", qPrintable(errorBoxCaption()), qPrintable(servingLine(frmServer.recordPort())));
            if (frmServer.recordTlsPort() != 0)
                std::printf("%s: %s over TLS\n", qPrintable(errorBoxCaption()),
                            qPrintable(servingLine(frmServer.recordTlsPort())));
            std::fflush(stdout);
        }
        // Where nobody can see it the window stays unshown: nothing is laid
        // out or painted for it.
        if (!headlessPlatform()) frmServer.show();
        if (shown) shown(frmServer);
        app.exec();
    });
    return exitCode;
}

}  // namespace tolvane
