// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The phone program's well-known name on the session bus, owned (without
// queueing) while it runs: how Tolvane finds a phone already running
// (started by hand, or left by an earlier run) and uses it instead of
// starting a second one. See docs/desktop-bus.md.

#include <QString>

namespace tolvane::desktop {

inline const QString kPhoneBusName = QStringLiteral("org.tolvane.Phone");

// Claims the name for this program on the session bus; false when another
// phone holds it or there is no bus.
bool ClaimPhoneName();

// Whether some program holds the name now; false without a bus.
bool PhoneNameOwned();

}  // namespace tolvane::desktop
