// SPDX-License-Identifier: GPL-3.0-or-later
// A call ringing in that the operator may not see: the window not on the
// page "Skype Control", or not active, or minimised. Then the window asks
// for attention (QApplication::alert), the page's tab says a call rings, and
// a desktop notification offers Answer and Decline (incoming_call_notice.h);
// all of it goes once the call stops ringing.
#pragma once

#include "app/incoming_call_notice.h"

#include <QObject>
#include <QString>

#include <optional>

class QTabWidget;
class QWidget;

namespace tolvane {

class IncomingCallAlert : public QObject {
    Q_OBJECT
public:
    // `skypePage` is the page of `pages` the call concerns.
    IncomingCallAlert(QWidget& window, QTabWidget& pages, QWidget& skypePage, QObject* parent = nullptr);

    // Who calls while a call rings in, or nothing; run whenever that, the
    // page or the window's state may have changed.
    void follow(const std::optional<QString>& ringingFrom);

    // Whether a ringing call needs more than the page to be seen.
    static bool unseen(bool onSkypePage, bool active, bool minimised) { return !onSkypePage || !active || minimised; }

    IncomingCallNotice& notice() { return notice_; }

private:
    void raise(const QString& caller);
    void lower();

    QWidget& window_;
    QTabWidget& pages_;
    QWidget& skypePage_;
    QString tabText_;
    IncomingCallNotice notice_;
    // Raised for the call ringing now.
    bool raised_ = false;
};

}  // namespace tolvane
