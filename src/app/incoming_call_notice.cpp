// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/incoming_call_notice.h"

#include "common/logging.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tolvane {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAnswer = QStringLiteral("answer");
const QString kDecline = QStringLiteral("decline");
}  // namespace

IncomingCallNotice::IncomingCallNotice(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

IncomingCallNotice::~IncomingCallNotice() {
    if (id_ != 0) closeId(id_);
}

void IncomingCallNotice::show(const QString& caller) {
    const QString who =
        caller.isEmpty() ? QCoreApplication::translate("IncomingCallNotice", "An unknown caller") : caller;
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Critical: it stays until the call is answered, declined or missed.
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(2)},
                            {QStringLiteral("desktop-entry"), QStringLiteral("tolvane")}};
    notify << QStringLiteral("Tolvane") << uint(id_) << QStringLiteral("call-start")
           << QCoreApplication::translate("IncomingCallNotice", "Incoming call")
           // The server may read markup in the body: the name is text.
           << QCoreApplication::translate("IncomingCallNotice", "%1 is calling.").arg(who.toHtmlEscaped())
           << QStringList{kAnswer, QCoreApplication::translate("IncomingCallNotice", "Answer"), kDecline,
                          QCoreApplication::translate("IncomingCallNotice", "Decline")}
           << hints << 0;
    pending_ = true;
    closeWhenKnown_ = false;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        pending_ = false;
        if (reply.isError()) {
            // No notification server: the window's own signs remain.
            qCDebug(lcSkype) << "no notification of the incoming call:" << reply.error().message();
            return;
        }
        id_ = reply.value();
        if (std::exchange(closeWhenKnown_, false)) close();
    });
}

void IncomingCallNotice::close() {
    if (pending_) {
        closeWhenKnown_ = true;
        return;
    }
    if (id_ == 0) return;
    closeId(std::exchange(id_, 0));
}

void IncomingCallNotice::closeId(std::uint32_t id) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    message << uint(id);
    bus_.asyncCall(message);
}

void IncomingCallNotice::actionInvoked(uint id, const QString& action) {
    if (id == 0 || id != id_) return;
    if (action == kAnswer) Q_EMIT answerChosen();
    if (action == kDecline) Q_EMIT declineChosen();
}

void IncomingCallNotice::notificationClosed(uint id, uint) {
    // Dismissed by the operator, or gone after an action: not ours to close.
    if (id != 0 && id == id_) id_ = 0;
}

}  // namespace tolvane
