// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Helpers for tests that talk over the session bus from the GUI thread.

#include "desktop/dbus/session_bus_window_system.h"
#include "tests/support/process_until.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <string>
#include <vector>

namespace tolvane::testing {

using tolvane::testing::ProcessUntil;

// What escaped event handlers so far, in order (the test main's application
// catches it, as the record server's does).
std::vector<std::string>& EscapedExceptions();

// A call that waits while this thread keeps serving its own windows.
inline QDBusMessage CallAndWait(const QDBusConnection& connection, const QDBusMessage& call) {
    QDBusPendingCallWatcher watcher(connection.asyncCall(call, 10000));
    ProcessUntil([&] { return watcher.isFinished(); });
    return watcher.reply();
}

inline QDBusMessage WindowCall(desktop::HWND window, const QString& method) {
    return QDBusMessage::createMethodCall(desktop::SessionBusWindowSystem::BusName(window),
                                          QStringLiteral("/org/tolvane/Window"), QStringLiteral("org.tolvane.Window1"),
                                          method);
}

// What reached a window.
struct Delivery {
    desktop::HWND window;
    desktop::UINT msg;
    desktop::WPARAM wParam;
    desktop::LPARAM lParam;
    std::string data;  // WM_COPYDATA's bytes
};

inline Delivery Record(desktop::HWND window, desktop::UINT msg, desktop::WPARAM wParam, desktop::LPARAM lParam) {
    Delivery d{window, msg, wParam, lParam, {}};
    if (msg == desktop::WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const desktop::COPYDATASTRUCT*>(lParam);
        d.data.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        d.lParam = static_cast<desktop::LPARAM>(cds->dwData);
    }
    return d;
}

}  // namespace tolvane::testing
