// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop notification of a call coming in, through the desktop's
// notification server (org.freedesktop.Notifications on the session bus):
// the caller's name with the actions "Answer" and "Decline". A desktop
// without a notification server gets none, and nothing fails.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>

namespace tolvane {

class IncomingCallNotice : public QObject {
    Q_OBJECT
public:
    explicit IncomingCallNotice(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    // Closes what it shows.
    ~IncomingCallNotice() override;

    // Shows the notification for a call from `caller` (empty: an unknown
    // caller), replacing the one shown.
    void show(const QString& caller);
    // Takes it off the screen, if it is on.
    void close();
    // Whether one is on the screen, as far as the server has told.
    bool shown() const { return id_ != 0 || pending_; }

Q_SIGNALS:
    // The operator chose an action on the notification.
    void answerChosen();
    void declineChosen();

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void closeId(std::uint32_t id);

    QDBusConnection bus_;
    std::uint32_t id_ = 0;
    // Asked for, its id not yet known.
    bool pending_ = false;
    // Closed while its id was not yet known: closed once it is.
    bool closeWhenKnown_ = false;
};

}  // namespace tolvane
