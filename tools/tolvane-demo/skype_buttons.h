// SPDX-License-Identifier: GPL-3.0-or-later
// Presses the window's two Skype buttons as an operator would, for seeing
// the whole road where nobody can click (a headless machine): "Step 1:
// Attach Skype" at once, then "Step 2: dial the following Skype name you
// assign" as soon as SkypeControl1 is attached, or after ten seconds without
// an attach (the call then goes nowhere, as it would for the operator).
#pragma once

namespace tolvane {

class TfrmServer;

// Needs the event loop running afterwards; the window must outlive it.
void pressSkypeButtons(TfrmServer& window);

}  // namespace tolvane
