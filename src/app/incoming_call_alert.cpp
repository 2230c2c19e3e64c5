// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/incoming_call_alert.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

namespace tolvane {

IncomingCallAlert::IncomingCallAlert(QWidget& window, QTabWidget& pages, QWidget& skypePage, QObject* parent)
    : QObject(parent), window_(window), pages_(pages), skypePage_(skypePage) {}

void IncomingCallAlert::follow(const std::optional<QString>& ringingFrom) {
    if (!ringingFrom) return lower();
    if (raised_) return;
    if (unseen(pages_.currentWidget() == &skypePage_, window_.isActiveWindow(), window_.isMinimized()))
        raise(*ringingFrom);
}

void IncomingCallAlert::raise(const QString& caller) {
    raised_ = true;
    QApplication::alert(&window_);
    const int tab = pages_.indexOf(&skypePage_);
    tabText_ = pages_.tabText(tab);
    pages_.setTabText(tab, QCoreApplication::translate("IncomingCallAlert", "%1 – call ringing").arg(tabText_));
    pages_.tabBar()->setTabTextColor(tab, QColor(0xb0, 0, 0));
    notice_.show(caller);
}

void IncomingCallAlert::lower() {
    if (!raised_) return;
    raised_ = false;
    const int tab = pages_.indexOf(&skypePage_);
    pages_.setTabText(tab, tabText_);
    pages_.tabBar()->setTabTextColor(tab, QColor());
    notice_.close();
}

}  // namespace tolvane
