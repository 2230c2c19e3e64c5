// Program entry: the application object, the main window from its stored
// layout (which runs FormCreate), the message loop; exit code 0.
// `tolvane --screenshot DIR` instead renders the window's pages to PNG files
// (screenshot.h) and exits, 0 on success.
#include "app/errorbox.h"
#include "app/screenshot.h"
#include "app/servermain.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    std::optional<QString> screenshots;
    try {
        screenshots = tolvane::screenshotDirectory(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tolvane: %s\n", e.what());
        return 2;
    }
    // Pictures look the same on every machine, with or without a display.
    if (screenshots) qputenv("QT_QPA_PLATFORM", "offscreen");

    tolvane::Application app(argc, argv);
    if (screenshots) {
        bool done = false;
        tolvane::guarded([&] {
            tolvane::renderWindowPages(*screenshots);
            done = true;
        });
        return done ? 0 : 1;
    }
    tolvane::guarded([&] {
        tolvane::TfrmServer frmServer;
        frmServer.show();
        app.exec();
    });
    return 0;
}
