// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// --sip-check: the account registers once, the outcome is printed as the
// phone prints it ("# SIP registered as ...", "# SIP registration failed:
// ..."), and the phone unregisters and ends. No API window is opened, so a
// phone already running beside Tolvane is left alone. Tolvane's Settings
// page runs this for its "Test" button.

#include "tools/skype-standin/standin_options.h"

#include <chrono>

namespace tolvane::phone {

// 0 when the registrar accepted the account, 1 when it refused it, nothing
// answered within `limit`, or the user agent could not start. Needs a
// QCoreApplication.
int CheckRegistration(const StandinOptions& options, std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace tolvane::phone
