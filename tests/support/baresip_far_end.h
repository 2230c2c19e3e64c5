// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// baresip as the far end of a test's calls: one account that answers every
// call at once, a WAV file as what it says, and what it hears recorded.
// Its configuration sits in a private directory; it reads no terminal.

#include "tests/support/process_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace tolvane::testing {

class BaresipFarEnd {
public:
    ~BaresipFarEnd() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }

    // `account`: one baresip account line ("<sip:bob@...>;auth_pass=...");
    // `ready`: a part of its output that says it can take calls.
    bool Start(const QString& account, const QString& audioSource, const std::string& ready) {
        if (!dir_.isValid() || !QDir(dir_.path()).mkdir(QStringLiteral("heard"))) return false;
        QString config = QStringLiteral(
                             "poll_method\tepoll\nsip_listen\t127.0.0.1:0\nnet_interface\t127.0.0.1\n"
                             "module_path\t/usr/lib/baresip/modules\nmodule\tg711.so\nmodule\tsrtp.so\n"
                             "module\tsndfile.so\nsnd_path\t%1\nmodule_tmp\taccount.so\nmodule_app\tmenu.so\n")
                             .arg(dir_.filePath(QStringLiteral("heard")));
        if (!audioSource.isEmpty())
            config += QStringLiteral("module\taufile.so\naudio_source\taufile,%1\n").arg(audioSource);
        if (!Write(QStringLiteral("config"), config) ||
            !Write(QStringLiteral("accounts"), account + QStringLiteral(";answermode=auto\n")))
            return false;
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.setStandardOutputFile(dir_.filePath(QStringLiteral("baresip.log")));
        process_.start(QStringLiteral("baresip"), {QStringLiteral("-f"), dir_.path()});
        if (!process_.waitForStarted(10000)) return false;
        return ProcessUntil(
                   [&] { return process_.state() != QProcess::Running || Log().find(ready) != std::string::npos; }) &&
               process_.state() == QProcess::Running;
    }

    // Its process, to stop and continue it: a far end whose media stops.
    qint64 Pid() const { return process_.processId(); }
    std::string Log() const { return Read(dir_.filePath(QStringLiteral("baresip.log"))); }
    // The newest recording of what it heard ("dump-...-dec.wav"), or empty.
    QString Heard() const {
        const QDir heard(dir_.filePath(QStringLiteral("heard")));
        const auto files = heard.entryInfoList({QStringLiteral("dump-*-dec.wav")}, QDir::Files, QDir::Time);
        return files.isEmpty() ? QString() : files.first().absoluteFilePath();
    }

private:
    bool Write(const QString& name, const QString& text) {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }
    static std::string Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string{};
    }

    QTemporaryDir dir_;
    QProcess process_;
};

}  // namespace tolvane::testing
