// Program entry: the application object, the main window from its
// stored layout (which runs FormCreate), the message loop; exit code 0.
#include "app/errorbox.h"
#include "app/servermain.h"

int main(int argc, char **argv)
{
    tolvane::Application app(argc, argv);
    tolvane::guarded([&] {
        tolvane::TfrmServer frmServer;
        frmServer.show();
        app.exec();
    });
    return 0;
}
