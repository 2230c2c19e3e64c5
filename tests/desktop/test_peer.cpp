// SPDX-License-Identifier: GPL-3.0-or-later
// A second program on the session bus for the desktop tests. It prints
// "READY <application window as 8 hex digits>" and then answers:
//   TOLVANE_TEST_ADD (w, l)   -> w + l
//   TOLVANE_TEST_GO  (w)      broadcast: sends ADD(40, 2) to window w at once,
//                             then DONE(0, that result) to w
//   TOLVANE_TEST_RELAY (w)    sends ADD(40, 2) to window w while handling, answers its result
//   WM_COPYDATA "text"        sends "echo:text" back by WM_COPYDATA to wParam, answers 1
// It ends when its standard input closes.

#include "desktop/dbus/session_bus_window_system.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace tolvane::desktop;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SessionBusWindowSystem windows;
    const UINT add = windows.RegisterWindowMessageA("TOLVANE_TEST_ADD");
    const UINT go = windows.RegisterWindowMessageA("TOLVANE_TEST_GO");
    const UINT done = windows.RegisterWindowMessageA("TOLVANE_TEST_DONE");
    const UINT relay = windows.RegisterWindowMessageA("TOLVANE_TEST_RELAY");
    const HWND self = windows.ApplicationWindow();

    windows.InstallHook([&](TMessage& m) {
        if (m.Msg == add) {
            m.Result = static_cast<LRESULT>(m.WParam) + m.LParam;
        } else if (m.Msg == go) {
            const LRESULT sum = windows.SendMessageA(m.WParam, add, 40, 2);
            windows.SendMessageA(m.WParam, done, 0, sum);
        } else if (m.Msg == relay) {
            m.Result = windows.SendMessageA(m.WParam, add, 40, 2);
        } else if (m.Msg == WM_COPYDATA) {
            const auto* in = reinterpret_cast<const COPYDATASTRUCT*>(m.LParam);
            const std::string echo = "echo:" + std::string(static_cast<const char*>(in->lpData), in->cbData);
            COPYDATASTRUCT out{in->dwData, static_cast<std::uint32_t>(echo.size()), echo.data()};
            windows.SendMessageA(m.WParam, WM_COPYDATA, self, reinterpret_cast<LPARAM>(&out));
            m.Result = 1;
        } else {
            return false;
        }
        return true;
    });

    // The test holds our standard input: when it goes, so do we.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });

    std::printf("READY %08X\n", self);
    std::fflush(stdout);
    return app.exec();
}
