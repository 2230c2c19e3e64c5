// SPDX-License-Identifier: GPL-3.0-or-later
// Follows the Skype client SkypeControl1 is attached to. Its window going
// away (the phone program stopped or died; a dead program sends nothing)
// detaches the component and says so. Once the operator has pressed
// "Step 1", a client's window coming back, or coming at all, is looked for
// again with the same attach: the operator asked for it already.
#pragma once

#include "desktop/window_system.h"
#include "skype/skype_control.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace tolvane {

class ClientPresence : public QObject {
    Q_OBJECT
public:
    // `windows` and `control` outlive this object.
    ClientPresence(desktop::WindowSystem& windows, skype::TSkypeControl& control, QObject* parent = nullptr);
    ~ClientPresence() override;
    ClientPresence(const ClientPresence&) = delete;
    ClientPresence& operator=(const ClientPresence&) = delete;

    // "Step 1" pressed: from now on a client that comes is attached.
    void attachRequested() { wanted_ = true; }
    bool attachWanted() const { return wanted_; }

    // A program's windows come one after another, and it takes the discover
    // broadcast only once it listens: the attach waits this long after the
    // last one came.
    void setSettleTime(std::chrono::milliseconds time) { settle_.setInterval(time); }

Q_SIGNALS:
    // The client's window went; the component is detached already.
    void gone();
    // The attach with protocol 4 went out again by itself.
    void reattaching();

private:
    void windowChanged(desktop::HWND window, bool present);
    void reattach();

    desktop::WindowSystem& windows_;
    skype::TSkypeControl& control_;
    desktop::HookId watch_ = 0;
    QTimer settle_;
    bool wanted_ = false;
};

}  // namespace tolvane
