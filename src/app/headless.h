// SPDX-License-Identifier: GPL-3.0-or-later
// Runs where nobody sees the window: Qt's offscreen or minimal platform (a
// server without a display, scripts/run over ssh). There the program says on
// its standard streams what it would otherwise show.
#pragma once

#include <QString>

#include <cstdint>

namespace tolvane {

// Whether the application object runs on a platform without a screen.
bool headlessPlatform();

// "serving the referral record on port 21".
QString servingLine(std::uint16_t port);

}  // namespace tolvane
