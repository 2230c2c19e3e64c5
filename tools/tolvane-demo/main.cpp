// SPDX-License-Identifier: GPL-3.0-or-later
// tolvane-demo: the record server's window driven from without, as an
// operator would, for the documentation and for seeing the whole road where
// nobody can click. Not part of the installed system: it brings the Skype
// client stand-in along for its pictures.
//
//   tolvane-demo                  the window as tolvane starts it, pressing
//                                 "Step 1" at start and "Step 2" once attached
//   tolvane-demo --screenshot DIR draw the window's two pages and exit
#include "app/error_box.h"
#include "app/run_window.h"
#include "app/translations.h"
#include "tools/tolvane-demo/demo_options.h"
#include "tools/tolvane-demo/screenshot.h"
#include "tools/tolvane-demo/skype_buttons.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
    tolvane::DemoOptions options;
    try {
        options = tolvane::parseDemoOptions(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvane-demo: %s\nTry 'tolvane-demo --help'.\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(tolvane::demoUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    // Pictures look the same on every machine, with or without a display.
    if (options.screenshots) qputenv("QT_QPA_PLATFORM", "offscreen");

    tolvane::Application app(argc, argv);
    // The locale's language (LANG=zh_TW.UTF-8: the Chinese pictures).
    tolvane::installTranslations(tolvane::languageFromEnvironment());
    if (options.screenshots) {
        bool done = false;
        tolvane::guarded([&] {
            tolvane::renderWindowPages(*options.screenshots);
            done = true;
        });
        return done ? 0 : 1;
    }
    tolvane::ServerSettings settings;
    settings.hl7Receiver = options.hl7Receiver;
    return tolvane::runWindow(app, settings, [](tolvane::TfrmServer& window) { tolvane::pressSkypeButtons(window); });
}
