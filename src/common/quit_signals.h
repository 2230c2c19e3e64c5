// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT and SIGTERM end the program as closing its window does: the event
// loop returns and the window is torn down (the record service stops and its
// connections close gracefully), instead of the kernel ending the process
// in the middle of whatever it does. One instance at a time; while it lives
// it owns the handlers of both signals. Asked to, it also owns SIGHUP, which
// then ends nothing: it is passed on as hangUp(), log rotation's request to
// reopen log files.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace tolvane {

class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject* parent = nullptr, bool watchHangUp = false);
    // Restores the default handling of the signals.
    ~QuitOnSignals() override;

Q_SIGNALS:
    // Emitted on the GUI thread for each signal, just before the event loop
    // is asked to quit.
    void received(int signal);
    // Emitted on the GUI thread for each SIGHUP, when watched.
    void hangUp();

private:
    void takeSignals();

    QSocketNotifier* notifier_ = nullptr;
    bool watchHangUp_ = false;
};

}  // namespace tolvane
