// SPDX-License-Identifier: GPL-3.0-or-later
// The attach handshake's wire values, shared by the component and the Skype
// client stand-in: the two registered window messages and the attach
// statuses the client reports in the attach message's lParam.
#pragma once

#include "desktop/window_system.h"

namespace tolvane::skype {

inline constexpr const char* kAttachMessage = "SkypeControlAPIAttach";
inline constexpr const char* kDiscoverMessage = "SkypeControlAPIDiscover";

inline constexpr desktop::LPARAM kAttachSuccess = 0;
inline constexpr desktop::LPARAM kAttachPendingAuthorization = 1;
inline constexpr desktop::LPARAM kAttachRefused = 2;
inline constexpr desktop::LPARAM kAttachNotAvailable = 3;
inline constexpr desktop::LPARAM kAttachApiAvailable = 0x8001;

}  // namespace tolvane::skype
