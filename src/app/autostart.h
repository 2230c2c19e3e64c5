// SPDX-License-Identifier: GPL-3.0-or-later
// "Start Tolvane at login": the desktop's autostart entry
// $XDG_CONFIG_HOME/autostart/org.tolvane.Tolvane.desktop (XDG Autostart).
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane {

QString autostartPath();
bool autostartEnabled();
QByteArray autostartEntry();
// Writes the entry durably, or removes it. Throws tolvane::Error naming the
// file when that fails.
void setAutostart(bool enabled);

}  // namespace tolvane
