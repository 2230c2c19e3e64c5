// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/autostart.h"

#include "common/durable_file.h"
#include "common/error.h"
#include "config/config_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvane {

QString autostartPath() {
    // Beside the operator's tolvane.conf: $XDG_CONFIG_HOME/autostart/.
    const QDir configHome = QFileInfo(config::userConfigPath()).dir();
    // With tolvane.conf at ~/.config/tolvane/tolvane.conf, the directory is ~/.config/tolvane, and
    // cleanPath folds the ".." to give ~/.config/autostart/org.tolvane.Tolvane.desktop.
    return QDir::cleanPath(configHome.filePath(QStringLiteral("../autostart/org.tolvane.Tolvane.desktop")));
}

// Only the file's existence counts; its contents are not read.
bool autostartEnabled() { return QFileInfo::exists(autostartPath()); }

QByteArray autostartEntry() {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tolvane\n"
           "Comment=Serve the patient referral record and dial from the window\n"
           "Exec=tolvane\n"
           "Icon=org.tolvane.Tolvane\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void setAutostart(bool enabled) {
    const QFileInfo entry(autostartPath());
    // Disabling when no entry exists is not an error; only a failed removal of an existing entry
    // throws.
    if (!enabled) {
        if (entry.exists() && !QFile::remove(entry.filePath()))
            throw Error(QCoreApplication::translate("tolvane::SettingsPage", "Could not remove %1")
                            .arg(entry.filePath())
                            .toStdString());
        return;
    }
    // mkpath also creates missing parents and succeeds when the directory already exists.
    if (!QDir().mkpath(entry.path()))
        throw Error(QCoreApplication::translate("tolvane::SettingsPage", "Could not create %1")
                        .arg(entry.path())
                        .toStdString());
    // A nonzero result is an error code, which fileErrorText turns into the message. An existing
    // entry is replaced, not appended to.
    if (const int error = replaceFileDurably(entry.path(), entry.fileName(), autostartEntry()))
        throw Error(QCoreApplication::translate("tolvane::SettingsPage", "Could not write %1: %2")
                        .arg(entry.filePath(), fileErrorText(error))
                        .toStdString());
}

}  // namespace tolvane
