// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/platforms.h"

#include "common/error.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>

namespace tolvane {

// Searches, in order, Qt's built-in plugins path, $QT_QPA_PLATFORM_PLUGIN_PATH, each
// $QT_PLUGIN_PATH entry's platforms/ and `extraDirectory`; a directory that does not exist lists
// no files.
QStringList availablePlatforms(const QString& extraDirectory) {
    QStringList directories{QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")};
    const QString pluginPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!pluginPath.isEmpty()) directories << pluginPath;
    // $QT_PLUGIN_PATH holds several directories joined by the platform's list separator; empty
    // pieces, as from a trailing separator, are skipped.
    for (const QString& dir : qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        directories << dir + QStringLiteral("/platforms");
    if (!extraDirectory.isEmpty()) directories << extraDirectory;

    QStringList names;
    for (const QString& directory : directories) {
        const QDir dir(directory);
        for (const QString& file : dir.entryList(QDir::Files)) {
            // The plugin's keys are in its metadata: nothing is loaded.
            const QJsonObject meta =
                QPluginLoader(dir.filePath(file)).metaData().value(QStringLiteral("MetaData")).toObject();
            // A plugin may declare several keys; each non-empty one is kept lowercased, so
            // matching ignores case.
            for (const auto key : meta.value(QStringLiteral("Keys")).toArray())
                if (!key.toString().isEmpty()) names << key.toString().toLower();
        }
    }
    // Sorting first puts equal names side by side, so a plugin found through two directories
    // appears once.
    names.sort();
    names.removeDuplicates();
    return names;
}

void checkPlatform(const QString& platform, const QString& extraDirectory) {
    // "NAME[:OPTIONS]", or several such separated by ";" that Qt tries in
    // turn: one it knows is enough.
    const QStringList candidates = platform.split(u';', Qt::SkipEmptyParts);
    const QStringList names = availablePlatforms(extraDirectory);
    // With no plugin found Qt is left to report; an empty or all-";" value has nothing to check.
    if (names.isEmpty() || candidates.isEmpty()) return;
    // Example: "wayland;xcb:dpi=96" with only xcb installed passes, since "xcb", the text before
    // ":", is known.
    for (const QString& candidate : candidates)
        if (names.contains(candidate.section(u':', 0, 0).toLower())) return;
    throw Error(QStringLiteral("Unknown platform '%1'. Platforms: %2.")
                    .arg(candidates.first().section(u':', 0, 0), names.join(QStringLiteral(", ")))
                    .toStdString());
}

}  // namespace tolvane
