// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/dbus/open_window_system.h"

#include "common/error.h"
#include "common/logging.h"
#include "desktop/dbus/session_bus_window_system.h"
#include "desktop/in_process_desktop.h"

#include <stdexcept>

namespace tolvane::desktop {

namespace {

struct OwnDesktop {
    InProcessDesktop desktop;
};

// An in-process program alone on its own desktop.
class StandaloneWindowSystem : private OwnDesktop, public InProcessWindowSystem {
public:
    StandaloneWindowSystem() : InProcessWindowSystem(desktop) {}
};

}  // namespace

std::unique_ptr<WindowSystem> OpenWindowSystem() {
    try {
        return std::make_unique<SessionBusWindowSystem>();
    } catch (const tolvane::Error& e) {
        // Expected without a session bus (a headless run); then no other
        // program can reach our windows.
        qCDebug(lcBus, "window messages stay within this program: %s", e.what());
        return std::make_unique<StandaloneWindowSystem>();
    }
}

}  // namespace tolvane::desktop
