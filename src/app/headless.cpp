// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/headless.h"

#include <QGuiApplication>

namespace tolvane {

bool headlessPlatform() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

QString servingLine(std::uint16_t port) { return QStringLiteral("serving the referral record on port %1").arg(port); }

}  // namespace tolvane
