// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/autostart.h"

#include "common/durable_file.h"
#include "common/error.h"
#include "config/config_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvane {

QString autostartPath() {
    // Beside the operator's tolvane.conf: $XDG_CONFIG_HOME/autostart/.
    const QDir configHome = QFileInfo(config::userConfigPath()).dir();
    return QDir::cleanPath(configHome.filePath(QStringLiteral("../autostart/org.tolvane.Tolvane.desktop")));
}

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
    if (!enabled) {
        if (entry.exists() && !QFile::remove(entry.filePath()))
            throw Error(("Could not remove " + entry.filePath()).toStdString());
        return;
    }
    if (!QDir().mkpath(entry.path())) throw Error(("Could not create " + entry.path()).toStdString());
    if (const int error = replaceFileDurably(entry.path(), entry.fileName(), autostartEntry()))
        throw Error(("Could not write " + entry.filePath() + ": " + fileErrorText(error)).toStdString());
}

}  // namespace tolvane
