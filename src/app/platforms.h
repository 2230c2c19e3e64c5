// SPDX-License-Identifier: GPL-3.0-or-later
// The window-system platforms Qt can run on here, found before the
// application object exists: a name Qt does not know would otherwise end
// the program with an abort when the application object is made.
#pragma once

#include <QString>
#include <QStringList>

namespace tolvane {

// The names of the platform plugins in Qt's platforms directories: the
// one Qt was built with, $QT_QPA_PLATFORM_PLUGIN_PATH, each of
// $QT_PLUGIN_PATH's directories' platforms/, and `extraDirectory` (the
// value of -platformpluginpath) when given. Sorted, each name once.
QStringList availablePlatforms(const QString& extraDirectory = QString());

// Throws tolvane::Error naming the platforms there are when the platform
// of "-platform NAME[:OPTIONS]" (or QT_QPA_PLATFORM) is not among them; of
// several separated by ";", one known is enough. Letter case does not
// count, as for Qt. When no plugin can be found at all, Qt is left to say.
void checkPlatform(const QString& platform, const QString& extraDirectory = QString());

}  // namespace tolvane
