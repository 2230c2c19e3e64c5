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
    return caption.toLower().replace(u' ', u'-') + QStringLiteral(".png");
}

namespace {
// An XDG directory variable pointed at a temporary directory while it lives.
class FreshXdgHome {
public:
    explicit FreshXdgHome(const char *variable)
        : variable_(variable), previous_(qgetenv(variable)), had_(qEnvironmentVariableIsSet(variable))
    {
        if (!dir_.isValid()) throw Error("Cannot create a temporary directory");
        qputenv(variable_, dir_.path().toLocal8Bit());
    }
    ~FreshXdgHome()
    {
        if (had_)
            qputenv(variable_, previous_);
        else
            qunsetenv(variable_);
    }

private:
    const char *variable_;
    QTemporaryDir dir_;
    QByteArray previous_;
    bool had_;
};
} // namespace

void renderWindowPages(const QString &directory)
{
    FreshXdgHome home("XDG_DATA_HOME");
    // Nor the configuration: no HL7 receiver, so nothing is sent and the
    // pictures are the same everywhere.
    FreshXdgHome config("XDG_CONFIG_HOME");
    desktop::InProcessDesktop desk;
    desktop::InProcessWindowSystem windows(desk);
    ServerSettings settings;
    settings.port = 0;
    settings.windows = &windows;
    TfrmServer window(settings);
    window.show();
    window.Timer1Timer();

    QDir().mkpath(directory);
    auto *pages = window.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        const QString path = QDir(directory).filePath(pageFileName(pages->tabText(i)));
        if (!window.grab().save(path, "PNG")) throw Error(("Cannot create file " + path).toStdString());
    }
}

} // namespace tolvane
