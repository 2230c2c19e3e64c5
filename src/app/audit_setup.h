// SPDX-License-Identifier: GPL-3.0-or-later
// The [audit] group of tolvane.conf:
//
//   [audit]
//   file = /var/log/tolvane/audit.log   the audit file; default
//                                       $XDG_DATA_HOME/tolvane/audit.log
//   syslog = true                       records to the system log as well
//
// and the program's audit trail made from it.
#pragma once

#include "audit/audit_trail.h"
#include "config/configuration.h"

#include <QString>

#include <functional>
#include <memory>

namespace tolvane {

struct AuditSettings {
    QString file;
    bool systemLog = true;
};

// $XDG_DATA_HOME/tolvane/audit.log, beside the program's other data.
QString defaultAuditPath();

// The group's keys, for the configuration's table.
config::GroupSpec auditKeys();

// The [audit] group; an unset key is the default. Throws tolvane::Error with
// the group's problems when the files leave it unusable.
AuditSettings auditSettingsFrom(const config::Configuration& configuration);

// The trail; `trouble` gets the message of a failed write, a stalled system
// log or an overflowing queue once per spell, on the trail's writer thread.
// Throws tolvane::Error when the file is not a regular file.
std::unique_ptr<audit::AuditTrail> openAuditTrail(const AuditSettings& settings,
                                                  std::function<void(const QString&)> trouble);

}  // namespace tolvane
