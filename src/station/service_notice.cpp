// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/service_notice.h"

#include "record/record_settings.h"

#include <QCoreApplication>
#include <QStringList>

namespace tolvane {

namespace {
// The title and the line as the operator reads them.
struct NoticeWords {
    Q_DECLARE_TR_FUNCTIONS(tolvane::ServiceNotice)
};

const QString kTitle = QStringLiteral("Tolvane");

// The failure's lines on one line, without the closing sentence the
// settings reader adds: the line itself says the record is not served.
QString notServingReason(const RecordServiceState& state) {
    if (state.failure.isEmpty())
        return NoticeWords::tr("port and tls_port are both off in the [record] group of tolvane.conf");
    QStringList parts;
    for (QString part : state.failure.split(u'\n', Qt::SkipEmptyParts)) {
        part = part.trimmed();
        while (part.endsWith(u'.')) part.chop(1);
        if (!part.isEmpty() && part != QStringLiteral("The record is not served")) parts << part;
    }
    return parts.join(NoticeWords::tr("; "));
}
}  // namespace

ServiceNotice serviceNotice(const RecordServiceState& state) {
    if (state.port == 0 && state.tlsPort == 0) {
        return {NoticeWords::tr("%1 (not serving the record)").arg(kTitle),
                NoticeWords::tr("The record is not served: %1.").arg(notServingReason(state)), true};
    }
    if (state.servesEveryone && state.port != 0) {
        // The log's warning (everyoneWarning) as a sentence on screen.
        return {kTitle,
                NoticeWords::tr("Serving the patient record to every host that can reach port %1; see allow in "
                                "tolvane.conf.")
                    .arg(state.port),
                false};
    }
    return {kTitle, {}, false};
}

}  // namespace tolvane
