// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/run_window.h"

#include "app/error_box.h"
#include "app/headless.h"
#include "common/quit_signals.h"

#include <cstdio>

namespace tolvane {

void runWindow(QApplication& app, const ServerSettings& settings, const std::function<void(TfrmServer&)>& shown) {
    // Nobody sees a blinking text cursor there, and its timer would wake
    // the program twice a second.
    if (headlessPlatform()) QApplication::setCursorFlashTime(0);
    guarded([&] {
        QuitOnSignals quitOnSignals;
        TfrmServer frmServer(settings);
        // Nobody sees the window: say whether the record is served. A
        // failure has already gone to standard error through the error box.
        if (headlessPlatform() && frmServer.recordPort() != 0) {
            std::printf("%s: %s\n", qPrintable(errorBoxCaption()), qPrintable(servingLine(frmServer.recordPort())));
            std::fflush(stdout);
        }
        frmServer.show();
        if (shown) shown(frmServer);
        app.exec();
    });
}

}  // namespace tolvane
