// SPDX-License-Identifier: GPL-3.0-or-later
// The phone Tolvane starts beside its window: the [phone] group of
// tolvane.conf. The SIP account itself (address, user, proxy, transport,
// encryption) is the account line of `account_file`, as skype-standin
// --sip-account-file reads it; its password lives in the desktop keyring
// where one runs, else on that line in the 0600 file.
#pragma once

#include "config/configuration.h"

namespace tolvane {

// The group's keys, for the configuration's table.
config::GroupSpec phoneKeys();

}  // namespace tolvane
