// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/dbus/phone_name.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace tolvane::desktop {

bool ClaimPhoneName() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        kPhoneBusName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool PhoneNameOwned() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(kPhoneBusName);
    return reply.isValid() && reply.value();
}

}  // namespace tolvane::desktop
