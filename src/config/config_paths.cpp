// SPDX-License-Identifier: GPL-3.0-or-later

#include "config/config_paths.h"

#include <QDir>

namespace tolvane::config {

QString systemConfigPath() { return QStringLiteral(TOLVANE_SYSTEM_CONFIG_FILE); }

QString userConfigPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))  // XDG: relative paths are ignored
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/tolvane/tolvane.conf"));
}

}  // namespace tolvane::config
