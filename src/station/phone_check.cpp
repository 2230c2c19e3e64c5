// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/phone_check.h"

#include <QSignalBlocker>

namespace tolvane {

// Runs a phone program with --sip-check added to its arguments, reading standard output and
// standard error merged, line by line. Standard input comes from the null device. When the process
// ends, finished reports the last registration line seen, or else the last nonempty line. A
// failure to start is reported through finished too.
PhoneCheck::PhoneCheck(QObject* parent) : QObject(parent) {
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process_, &QProcess::readyReadStandardOutput, this, [this] {
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            // A later outcome line overwrites an earlier one, and registered_ follows whichever
            // came last.
            if (const QString outcome = outcomeOf(line); !outcome.isEmpty()) {
                outcome_ = outcome;
                registered_ = line.startsWith(QStringLiteral("# SIP registered as "));
            }
            // Every nonempty line, outcome lines included, becomes the last notice, with a leading
            // "# " removed.
            if (!line.isEmpty()) lastNotice_ = line.startsWith(u"# ") ? line.mid(2) : line;
        }
    });
    connect(&process_, &QProcess::finished, this, &PhoneCheck::onFinished);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Q_EMIT finished(false, tr("The phone program could not be started: %1.").arg(process_.errorString()));
    });
}

PhoneCheck::~PhoneCheck() {
    // Disconnecting first keeps the kill from reaching onFinished, and so emitting finished, while
    // this object is being destroyed.
    process_.disconnect(this);
    process_.kill();
    process_.waitForFinished(1000);
}

void PhoneCheck::start(const QString& program, const QStringList& arguments) {
    // The blocker keeps the old run's finished signal from reaching onFinished and being reported
    // as the result of the new check.
    if (running()) {  // its end is not this check's
        const QSignalBlocker quiet(process_);
        process_.kill();
        process_.waitForFinished(1000);
    }
    // Cleared before starting, so output from an earlier run cannot decide this run's result.
    registered_ = false;
    outcome_.clear();
    lastNotice_.clear();
    process_.start(program, arguments + QStringList{QStringLiteral("--sip-check")});
}

QString PhoneCheck::outcomeOf(const QString& line) {
    static const QString registered = QStringLiteral("# SIP registered as ");
    static const QString failed = QStringLiteral("# SIP registration failed: ");
    if (line.startsWith(registered)) return tr("Registered as %1.").arg(line.mid(registered.size()));
    if (line.startsWith(failed)) return tr("Not registered: %1.").arg(line.mid(failed.size()));
    return {};
}

void PhoneCheck::onFinished(int exitCode, QProcess::ExitStatus status) {
    // Registered only if the process exited normally with code 0 and the last outcome line was a
    // registration. A crash after announcing registration still reports that text, but as false.
    const bool registered = status == QProcess::NormalExit && exitCode == 0 && registered_;
    if (!outcome_.isEmpty()) return Q_EMIT finished(registered, outcome_);
    // Without any outcome line the result is always false, with the last notice or a fixed text.
    Q_EMIT finished(false, lastNotice_.isEmpty() ? tr("The phone program ended without a word.")
                                                 : tr("Not registered: %1").arg(lastNotice_));
}

}  // namespace tolvane
