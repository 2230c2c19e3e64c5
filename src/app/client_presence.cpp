// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/client_presence.h"

#include "app/error_box.h"
#include "common/logging.h"

namespace tolvane {

ClientPresence::ClientPresence(desktop::WindowSystem& windows, skype::TSkypeControl& control, QObject* parent)
    : QObject(parent), windows_(windows), control_(control) {
    settle_.setSingleShot(true);
    settle_.setInterval(std::chrono::milliseconds(100));
    connect(&settle_, &QTimer::timeout, this, guardedSlot(this, &ClientPresence::reattach));
    watch_ = windows_.WatchPresence([this](desktop::HWND window, bool present) { windowChanged(window, present); });
}

ClientPresence::~ClientPresence() { windows_.UnwatchPresence(watch_); }

void ClientPresence::windowChanged(desktop::HWND window, bool present) {
    if (present) {
        if (wanted_ && !control_.Attached()) settle_.start();
        return;
    }
    if (window == 0 || window != control_.SkypeWindow()) return;
    qCInfo(lcSkype, "the Skype client's window went away: the phone program stopped");
    // Nothing sent to a window that is gone arrives; a later client has a
    // window of its own.
    control_.DetachFromSkype();
    Q_EMIT gone();
}

void ClientPresence::reattach() {
    if (!wanted_ || control_.Attached()) return;
    qCInfo(lcSkype, "a program came on the desktop: looking for the Skype client again");
    Q_EMIT reattaching();
    control_.AttachToSkype(4);
}

}  // namespace tolvane
