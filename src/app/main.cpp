// Program entry: the application object, the main window from its stored
// layout (which runs FormCreate), the message loop; exit code 0. The options
// of options.h serve the documentation and the demonstration.
#include "app/errorbox.h"
#include "app/options.h"
#include "app/screenshot.h"
#include "app/servermain.h"
#include "app/skypebuttons.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    tolvane::ProgramOptions options;
    try {
        options = tolvane::parseProgramOptions(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tolvane: %s\n", e.what());
        return 2;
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
    tolvane::guarded([&] {
        tolvane::ServerSettings settings;
        settings.hl7Receiver = options.hl7Receiver;
        tolvane::TfrmServer frmServer(settings);
        frmServer.show();
        if (options.pressSkypeButtons) tolvane::pressSkypeButtons(frmServer);
        app.exec();
    });
    return 0;
}
