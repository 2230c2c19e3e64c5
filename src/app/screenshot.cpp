/*
 * Renders each tab page of the main window to its own PNG file in a given directory. The window is
 * built in isolation: data lookups go to a throwaway XDG data directory, windows go to an
 * in-process desktop, and the record service gets port 0. FreshDataHome must be created before the
 * window, because the window reads that variable while it is being built. One tick is run by hand
 * so the pages hold a composed record before the first grab.
 */
#include "app/screenshot.h"

#include "record/error.h"
#include "app/servermain.h"
#include "desktop/InProcessDesktop.h"

#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>

namespace tolvane {

QString pageFileName(const QString &caption)
{
    // Only spaces change, so a caption such as "Record View" gives "record-view.png".
    return caption.toLower().replace(u' ', u'-') + QStringLiteral(".png");
}

namespace {
// XDG_DATA_HOME pointed at a temporary directory while it lives.
class FreshDataHome {
public:
    FreshDataHome() : previous_(qgetenv("XDG_DATA_HOME")), had_(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        // The error is thrown before XDG_DATA_HOME is touched, so the environment is left as it
        // was.
        if (!dir_.isValid()) throw Error("Cannot create a temporary directory");
        qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
    }
    ~FreshDataHome()
    {
        // had_ tells a variable that was set to empty apart from one that was unset, and each case
        // is restored as it was.
        if (had_)
            qputenv("XDG_DATA_HOME", previous_);
        else
            qunsetenv("XDG_DATA_HOME");
    }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool had_;
};
} // namespace

void renderWindowPages(const QString &directory)
{
    FreshDataHome home;
    desktop::InProcessDesktop desk;
    desktop::InProcessWindowSystem windows(desk);
    ServerSettings settings;
    settings.port = 0;
    settings.windows = &windows;
    TfrmServer window(settings);
    window.show();
    // Filled at once, rather than after the timer's first second.
    window.Timer1Timer();

    QDir().mkpath(directory);
    auto *pages = window.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        const QString path = QDir(directory).filePath(pageFileName(pages->tabText(i)));
        // A failed save stops the loop, and the files already written stay on disk.
        if (!window.grab().save(path, "PNG")) throw Error(("Cannot create file " + path).toStdString());
    }
}

} // namespace tolvane
