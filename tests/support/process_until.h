// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Handles Qt events until a condition holds. The bound only keeps a fault
// from hanging the run; it is not a speed check.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace tolvane::testing {

template <class Done>
bool ProcessUntil(Done done, int boundMilliseconds = 30000) {
    QDeadlineTimer bound(boundMilliseconds);
    QTimer wake;
    wake.start(10);
    while (!done() && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

}  // namespace tolvane::testing
