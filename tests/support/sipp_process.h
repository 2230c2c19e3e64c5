// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// sipp as the far end of a test's SIP calls: on 127.0.0.1, on ports that
// were free a moment ago, one call, bounded in time. What it sent and got
// is kept in a message log the test can read.

#include "tests/support/process_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <string>

namespace tolvane::testing {

// A UDP port on 127.0.0.1 that was free a moment ago.
inline int FreeUdpPort() {
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0)) return 0;
    return probe.localPort();
}

class SippProcess {
public:
    // The ports are chosen at once, so the far end's address is known
    // before sipp runs.
    SippProcess() : port_(FreeUdpPort()), media_(FreeUdpPort()) {}
    ~SippProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    SippProcess(const SippProcess&) = delete;
    SippProcess& operator=(const SippProcess&) = delete;

    // `scenario`: "-sn", "uas" or "-sf", file; `more`: further arguments
    // (a remote address for a caller, -rtp_echo, ...); `calls`: how many
    // calls sipp takes or makes before it ends.
    bool Start(const QStringList& scenario, const QStringList& more = {}, int calls = 1) {
        if (!dir_.isValid() || port_ == 0 || media_ == 0) return false;
        QStringList arguments = scenario;
        arguments << more
                  << QStringList{QStringLiteral("-i"),
                                 QStringLiteral("127.0.0.1"),
                                 QStringLiteral("-mi"),
                                 QStringLiteral("127.0.0.1"),
                                 QStringLiteral("-p"),
                                 QString::number(port_),
                                 QStringLiteral("-mp"),
                                 QString::number(media_),
                                 QStringLiteral("-m"),
                                 QString::number(calls),
                                 QStringLiteral("-nostdin"),
                                 QStringLiteral("-timeout"),
                                 QStringLiteral("60s"),
                                 QStringLiteral("-trace_msg"),
                                 QStringLiteral("-message_file"),
                                 MessageFile(),
                                 QStringLiteral("-trace_err"),
                                 QStringLiteral("-error_file"),
                                 dir_.filePath(QStringLiteral("errors.log"))};
        process_.setWorkingDirectory(dir_.path());
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(dir_.filePath(QStringLiteral("stderr.log")));
        process_.start(QStringLiteral("sipp"), arguments);
        return process_.waitForStarted(10000);
    }

    int Port() const { return port_; }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString Directory() const { return dir_.path(); }

    // Waits (bounded) for sipp to end; its exit code: 0 when the call went
    // as the scenario says, -1 when it did not end.
    int Finish(int boundMilliseconds = 30000) {
        ProcessUntil([this] { return process_.state() == QProcess::NotRunning; }, boundMilliseconds);
        if (process_.state() != QProcess::NotRunning) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    // Everything sipp sent and received so far.
    std::string Messages() const { return ReadAll(MessageFile()); }
    std::string Errors() const {
        return ReadAll(dir_.filePath(QStringLiteral("errors.log"))) +
               ReadAll(dir_.filePath(QStringLiteral("stderr.log")));
    }

private:
    QString MessageFile() const { return dir_.filePath(QStringLiteral("messages.log")); }
    static std::string ReadAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string{};
    }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    int media_ = 0;
};

}  // namespace tolvane::testing
