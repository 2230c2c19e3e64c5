// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/logging.h"

#include <cstdio>
#include <cstdlib>

// Information and up shows by default; debug is for QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(lcApp, "tolvane.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecord, "tolvane.record", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHl7, "tolvane.hl7", QtInfoMsg)
Q_LOGGING_CATEGORY(lcFhir, "tolvane.fhir", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSkype, "tolvane.skype", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBus, "tolvane.bus", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSip, "tolvane.sip", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAudit, "tolvane.audit", QtInfoMsg)

namespace tolvane {
namespace {

void writeToStandardError(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The pattern set in installLogFormat is applied here, then converted to the locale's encoding
    // for the terminal.
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    // The line is flushed before a possible abort, so a fatal message is not lost.
    std::fflush(stderr);
    // Once a custom handler is installed, it ends the process itself after writing a fatal
    // message.
    if (type == QtFatalMsg) std::abort();
}

}  // namespace

void installLogFormat() {
    // With application name "tolvane", an info line reads "tolvane: text"; a debug line in
    // tolvane.hl7 reads "tolvane: tolvane.hl7: text".
    qSetMessagePattern(QStringLiteral("%{appname}: %{if-debug}%{category}: %{endif}%{message}"));
    // The handler applies to the whole process; the previous handler it returns is not kept.
    qInstallMessageHandler(writeToStandardError);
}

}  // namespace tolvane
