// SPDX-License-Identifier: GPL-3.0-or-later
// Where tolvane.conf lives: the administrator's file, then the operator's.
#pragma once

#include <QString>

namespace tolvane::config {

// /etc/tolvane/tolvane.conf, fixed when the program is built: nothing the
// operator sets at run time moves it, so the administrator's locks hold.
QString systemConfigPath();

// $XDG_CONFIG_HOME/tolvane/tolvane.conf when XDG_CONFIG_HOME is an absolute
// path, otherwise ~/.config/tolvane/tolvane.conf.
QString userConfigPath();

}  // namespace tolvane::config
