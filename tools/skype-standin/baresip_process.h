// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A baresip of the stand-in's own: a private directory (mode 0700) with its
// config and account files, the process itself with its output kept in a
// log file there (never on our terminal), and its end.

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <string>

#include "baresip_config.h"

namespace standin {

class BaresipProcess : public QObject {
    Q_OBJECT
public:
    explicit BaresipProcess(QObject* parent = nullptr);
    ~BaresipProcess() override;

    // Writes the files and starts baresip; false with `error` set when that
    // cannot be done. `onEnd` is called when baresip ends without Stop().
    bool Start(const BaresipSetup& setup, const std::string& accountLine, std::string& error,
               std::function<void(const std::string& why)> onEnd);
    // Ends baresip: SIGTERM, then SIGKILL after a short bound.
    void Stop();

    qint64 Pid() const { return process_.processId(); }
    // The directory for the files of this run (audio links, recordings).
    std::string Directory() const { return directory_.path().toStdString(); }
    // The last lines baresip wrote, shortened, for a notice.
    std::string LogTail() const;

private:
    QTemporaryDir directory_;
    QProcess process_;
    bool stopping_ = false;
    std::function<void(const std::string&)> onEnd_;
};

// Where baresip's packages put its modules (baresip's own default is "."),
// found by ctrl_tcp.so; empty when none.
std::string BaresipModuleDirectory();

// A TCP port on 127.0.0.1 that was free a moment ago; 0 when none.
int FreeLoopbackPort();

}  // namespace standin
