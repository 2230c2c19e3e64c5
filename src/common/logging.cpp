// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/logging.h"

// Information and up shows by default; debug is for QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(lcApp, "tolvane.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecord, "tolvane.record", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHl7, "tolvane.hl7", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSkype, "tolvane.skype", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBus, "tolvane.bus", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSip, "tolvane.sip", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAudit, "tolvane.audit", QtInfoMsg)
