// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/audit_setup.h"

#include "common/error.h"
#include "station/dial_history.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace tolvane {

namespace {
[[noreturn]] void bad(const QString& key, const QString& value, const QString& why) {
    throw Error(QStringLiteral("tolvane.conf [audit] %1 = \"%2\": %3").arg(key, value, why).toStdString());
}
}  // namespace

QString defaultAuditPath() { return QFileInfo(DialHistory::defaultPath()).dir().filePath(QStringLiteral("audit.log")); }

AuditSettings loadAuditSettings(const QString& configPath) {
    AuditSettings s;
    s.file = defaultAuditPath();
    if (!QFileInfo::exists(configPath)) return s;
    QSettings settings(configPath, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw Error(("Cannot read the configuration " + configPath).toStdString());
    settings.beginGroup(QStringLiteral("audit"));
    for (const QString& key : settings.childKeys()) {
        const QString value = settings.value(key).toString().trimmed();
        if (key == QLatin1String("file")) {
            if (!QDir::isAbsolutePath(value)) bad(key, value, QStringLiteral("not an absolute path"));
            s.file = QDir::cleanPath(value);
        } else if (key == QLatin1String("syslog")) {
            if (value != QLatin1String("true") && value != QLatin1String("false"))
                bad(key, value, QStringLiteral("neither true nor false"));
            s.systemLog = value == QLatin1String("true");
        } else {
            bad(key, value, QStringLiteral("no such key"));
        }
    }
    return s;
}

std::unique_ptr<audit::AuditTrail> openAuditTrail(const AuditSettings& settings,
                                                  std::function<void(const QString&)> trouble) {
    audit::AuditTrail::Options o;
    o.filePath = settings.file.toStdString();
    o.systemLog = settings.systemLog;
    o.onTrouble = [trouble = std::move(trouble)](const std::string& message) {
        if (trouble) trouble(QString::fromStdString(message));
    };
    return std::make_unique<audit::AuditTrail>(std::move(o));
}

}  // namespace tolvane
