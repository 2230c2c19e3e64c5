// SPDX-License-Identifier: GPL-3.0-or-later
// The program's configuration: every part's group of tolvane.conf in one
// table, read from the administrator's file and the operator's.
#pragma once

#include "config/configuration.h"

namespace tolvane {

// [record], [audit], [hl7], ...: every group the program reads.
config::KeyTable programKeyTable();

// /etc/tolvane/tolvane.conf, then $XDG_CONFIG_HOME/tolvane/tolvane.conf.
config::Configuration loadProgramConfiguration();

// The administrator's file as the package installs it: every key of the
// table commented out at its default, under its help.
QString commentedSystemFile();

// The problems of the files, one line each, for standard error and the
// window.
QString configurationProblems(const config::Configuration& configuration);

}  // namespace tolvane
