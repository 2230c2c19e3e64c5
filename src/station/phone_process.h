// SPDX-License-Identifier: GPL-3.0-or-later
// The phone program Tolvane runs beside its window: started once, started
// again after it stops (1 s, doubling to 60 s; a run of a minute forgives
// earlier stops), and ended with the window, hanging up and unregistering
// first (SIGTERM, then SIGKILL after the grace).
#pragma once

#include <QObject>
#include <QProcess>
#include <QTimer>

#include <chrono>

namespace tolvane {

class PhoneProcess : public QObject {
    Q_OBJECT
public:
    PhoneProcess(QString program, QStringList arguments, QObject* parent = nullptr);
    // Ends the phone as stop() does.
    ~PhoneProcess() override;

    void start();
    // SIGTERM, and SIGKILL once `grace` has passed; no restart after it.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

    bool running() const { return process_.state() != QProcess::NotRunning; }
    qint64 processId() const { return process_.processId(); }
    // Empty while the phone runs (or before it started); else the line
    // state: "Line: the phone program stopped; starting it again in 4 s".
    QString lineText() const;

Q_SIGNALS:
    // lineText() changed, or the phone was started again.
    void changed();

private:
    void stopped();
    void tick();

    QString program_;
    QStringList arguments_;
    QProcess process_;
    QTimer restart_;  // counts down the seconds to the next start
    QTimer forgive_;  // a long run resets the back-off
    int stopsInARow_ = 0;
    int secondsLeft_ = 0;
    bool stopping_ = false;
    QString failure_;  // why it could not be started at all
};

}  // namespace tolvane
