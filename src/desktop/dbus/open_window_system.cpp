// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/dbus/open_window_system.h"

#include "common/error.h"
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
    } catch (const tolvane::Error&) {
        return std::make_unique<StandaloneWindowSystem>();
    }
}

}  // namespace tolvane::desktop
