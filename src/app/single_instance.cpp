// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/single_instance.h"

#include "common/logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStandardPaths>

namespace tolvane {

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() {
    if (onBus_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QString::fromLatin1(kServiceName));
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
    }
}

SingleInstance::Claim SingleInstance::claim() {
    return QDBusConnection::sessionBus().isConnected() ? claimOnBus() : claimLockFile();
}

SingleInstance::Claim SingleInstance::claimOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QString::fromLatin1(kServiceName);
    const QString path = QString::fromLatin1(kObjectPath);
    // The object before the name: a later start may call as soon as the name
    // is ours.
    bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        onBus_ = true;
        return Claim::First;
    }
    bus.unregisterObject(path);
    if (!reply.isValid()) {
        // A bus that refuses the name says nothing about another Tolvane.
        qCWarning(lcApp).noquote() << "cannot own" << name << "on the session bus:" << reply.error().message();
        return claimLockFile();
    }
    QDBusMessage raise =
        QDBusMessage::createMethodCall(name, path, QStringLiteral("org.tolvane.Tolvane1"), QStringLiteral("Raise"));
    const QDBusMessage answer = bus.call(raise, QDBus::Block, 5000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        qCWarning(lcApp).noquote() << "Tolvane already runs in this session; it did not answer:"
                                   << answer.errorMessage();
    else
        qCInfo(lcApp).noquote() << "Tolvane already runs in this session: its window is raised";
    return Claim::Running;
}

SingleInstance::Claim SingleInstance::claimLockFile() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    lock_ = std::make_unique<QLockFile>(dir + QStringLiteral("/tolvane.lock"));
    // Only a lock whose program is gone is stale, however old.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return Claim::First;
    if (lock_->error() == QLockFile::LockFailedError) {
        qCInfo(lcApp).noquote() << "Tolvane already runs in this session (no session bus to raise its window)";
        return Claim::Running;
    }
    // The runtime directory cannot hold the lock: nothing shows that another
    // runs, and a second one would fail to bind the record's port anyway.
    qCWarning(lcApp).noquote() << "cannot create the lock file in" << dir;
    lock_.reset();
    return Claim::First;
}

void SingleInstance::Raise() {
    qCInfo(lcApp) << "a second start asked for the window";
    Q_EMIT raiseRequested();
}

}  // namespace tolvane
