// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Picks the window-message backend for a program: the session bus when one is
// reachable, otherwise a private in-process desktop (the program then talks
// only to itself). A QCoreApplication must exist.

#include "desktop/window_system.h"

#include <memory>

namespace tolvane::desktop {

std::unique_ptr<WindowSystem> OpenWindowSystem();

}  // namespace tolvane::desktop
