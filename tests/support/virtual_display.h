// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A virtual display of a test's own (Xvfb picks a free number).

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

namespace tolvane::testing {

// Starts Xvfb with -displayfd 1, so the server itself picks a free display number and writes it on
// its standard output. The constructor reads that output up to the first newline and sets name to
// ":" plus the number. The destructor terminates the server and kills it if it has not ended
// within 10 seconds.
class VirtualDisplay {
public:
    VirtualDisplay() {
        server.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
             QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
        if (!server.waitForStarted(10000)) return;
        const QDeadlineTimer bound(30000);
        QByteArray out;
        // The loop stops at a newline, after 30 seconds, or when Xvfb exits. In the last two cases
        // the text may hold no number.
        while (!out.contains('\n') && !bound.hasExpired() && server.state() == QProcess::Running) {
            server.waitForReadyRead(200);
            out += server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        // For example, the output "99\n" trims to 99 and gives ":99". Text that is not a number
        // leaves name empty.
        if (ok) name = QStringLiteral(":%1").arg(number);
    }
    ~VirtualDisplay() {
        server.terminate();
        if (!server.waitForFinished(10000)) server.kill();
        server.waitForFinished(10000);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    QProcess server;
    QString name;  // empty when no display could be had
};

}  // namespace tolvane::testing
