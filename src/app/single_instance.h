// SPDX-License-Identifier: GPL-3.0-or-later
// One Tolvane per desktop session. A second start must not open a window
// that serves nothing (and invites a made-up patient): it asks the running
// one to show its window and ends. On the session bus the running program
// owns org.tolvane.Tolvane and answers Raise() on /org/tolvane/Tolvane
// (interface org.tolvane.Tolvane1); without a bus a lock file in
// $XDG_RUNTIME_DIR tells that one runs, and it cannot be raised.
#pragma once

#include <QLockFile>
#include <QObject>

#include <memory>

namespace tolvane {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tolvane.Tolvane1")
public:
    static constexpr const char* kServiceName = "org.tolvane.Tolvane";
    static constexpr const char* kObjectPath = "/org/tolvane/Tolvane";

    // Needs the application object. Holds the session until destroyed.
    SingleInstance();
    ~SingleInstance() override;

    enum class Claim {
        First,    // this program is the session's Tolvane
        Running,  // another one is; it has been asked to raise its window
    };
    Claim claim();

Q_SIGNALS:
    // A later start asked this one to show its window.
    void raiseRequested();

public Q_SLOTS:
    // On the bus: the later start's request.
    Q_SCRIPTABLE void Raise();

private:
    Claim claimOnBus();
    Claim claimLockFile();

    std::unique_ptr<QLockFile> lock_;
    bool onBus_ = false;
};

}  // namespace tolvane
