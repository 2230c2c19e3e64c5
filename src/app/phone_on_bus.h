// SPDX-License-Identifier: GPL-3.0-or-later
// A phone program another hand started (or an earlier Tolvane left), found
// by its well-known name on the session bus: Tolvane uses it rather than
// start a second phone, and starts its own once that one leaves the bus.
#pragma once

#include <QObject>

#include <functional>

class QDBusServiceWatcher;

namespace tolvane {

class PhoneOnBus : public QObject {
    Q_OBJECT
public:
    // `gone` runs once, when the phone now on the bus leaves it.
    explicit PhoneOnBus(std::function<void()> gone, QObject* parent = nullptr);

    // Whether a phone held the name when this was made.
    bool present() const { return present_; }

private:
    std::function<void()> gone_;
    bool present_ = false;
};

}  // namespace tolvane
