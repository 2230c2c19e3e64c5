// SPDX-License-Identifier: GPL-3.0-or-later
// The program's run once its options are read: the main window on the
// settings, shown, the message loop until it closes or SIGINT/SIGTERM
// arrives. Where nobody sees the window it is not shown; the program says on
// standard output whether the record is served, and ends when it is not
// (the service is all it does there). A failure goes to the error box.
#pragma once

#include "app/servermain.h"

#include <QApplication>

#include <functional>

namespace tolvane {

// `shown`, when given, runs once the window is shown (or, headless, would
// be), before the loop
// (the demonstration presses buttons from there). Returns the exit code:
// 1 when headless without the record service, 2 when headless with a bad
// tolvane.conf (nothing started), else 0.
int runWindow(QApplication& app, ServerSettings settings, const std::function<void(TfrmServer&)>& shown = {});

}  // namespace tolvane
