// SPDX-License-Identifier: GPL-3.0-or-later
// Where an exception goes that was caught at a boundary it must not cross
// (Qt's signal emission and event delivery, a call arriving from the session
// bus) and that has no caller left to take it. The program installs its
// error box here; until one is installed it is logged (tolvane.app,
// critical). Libraries catch at their boundaries and hand it on here.
#pragma once

#include <exception>
#include <functional>

namespace tolvane {

using ExceptionHandler = std::function<void(std::exception_ptr)>;

// Replaces the handler (an empty one restores logging); returns the previous.
ExceptionHandler setExceptionHandler(ExceptionHandler handler);

// Hands `error` to the installed handler. Any thread; the handler runs on
// the calling thread. Never throws.
void handleException(std::exception_ptr error) noexcept;

}  // namespace tolvane
