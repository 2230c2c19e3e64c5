// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/phone_on_bus.h"

#include "desktop/dbus/phone_name.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

namespace tolvane {

PhoneOnBus::PhoneOnBus(std::function<void()> gone, QObject* parent) : QObject(parent), gone_(std::move(gone)) {
    // Watched before it is asked for, so a phone that leaves in between is
    // not missed.
    auto* watcher = new QDBusServiceWatcher(desktop::kPhoneBusName, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (auto gone = std::exchange(gone_, nullptr)) gone();
    });
    present_ = desktop::PhoneNameOwned();
}

}  // namespace tolvane
