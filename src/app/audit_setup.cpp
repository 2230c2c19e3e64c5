// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/audit_setup.h"

#include "common/error.h"
#include "common/logging.h"
#include "station/dial_history.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane {

// The audit file goes into the same directory as the dial history's default file; only that path's
// directory is used, with the file name "audit.log".
QString defaultAuditPath() { return QFileInfo(DialHistory::defaultPath()).dir().filePath(QStringLiteral("audit.log")); }

config::GroupSpec auditKeys() {
    using config::key;
    using config::ValueType;
    // The file key carries no default text here: when it is unset, auditSettingsFrom fills in
    // defaultAuditPath(). The syslog key defaults to "true".
    return {QStringLiteral("audit"),
            QStringLiteral("who received which patient's data, and which action reached outside"),
            {key("file", ValueType::Path, "the audit file (default: $XDG_DATA_HOME/tolvane/audit.log)"),
             key("syslog", ValueType::Bool, "the records to the system log as well", "true")}};
}

AuditSettings auditSettingsFrom(const config::Configuration& configuration) {
    const QString group = QStringLiteral("audit");
    // An unusable group throws, with one problem per line and the refusal as the last line, so no
    // settings ever come back for a broken group.
    if (!configuration.usable(group))
        throw Error((configuration.problemsOf(group).join(u'\n') +
                     QStringLiteral("\nNothing is served unaudited: the record is not served."))
                        .toStdString());
    AuditSettings s;
    // A set path is normalised, so "/var/log//tolvane/./audit.log" becomes
    // "/var/log/tolvane/audit.log".
    s.file =
        configuration.isSet(group, "file") ? QDir::cleanPath(configuration.text(group, "file")) : defaultAuditPath();
    s.systemLog = configuration.flag(group, "syslog");
    return s;
}

std::unique_ptr<audit::AuditTrail> openAuditTrail(const AuditSettings& settings,
                                                  std::function<void(const QString&)> trouble) {
    audit::AuditTrail::Options o;
    o.filePath = settings.file.toStdString();
    o.systemLog = settings.systemLog;
    // Each message is logged as a warning before `trouble` is called. An empty `trouble` is
    // skipped, so the warning is then the only trace.
    o.onTrouble = [trouble = std::move(trouble)](const std::string& message) {
        // The box goes when it is closed; the log keeps the spell of trouble.
        qCWarning(lcAudit, "%s", message.c_str());
        if (trouble) trouble(QString::fromStdString(message));
    };
    qCDebug(lcAudit) << "audit trail to" << (settings.file.isEmpty() ? QStringLiteral("no file") : settings.file)
                     << (settings.systemLog ? "and the system log" : "only");
    return std::make_unique<audit::AuditTrail>(std::move(o));
}

}  // namespace tolvane
