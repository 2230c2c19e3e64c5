// SPDX-License-Identifier: GPL-3.0-or-later
// The local address list the window fills in as it is made (FormCreate).
#pragma once

#include <QStringList>

#include <cstdint>
#include <vector>

namespace tolvane {

// The machine's IPv4 addresses from getifaddrs, in host byte order, in the
// order the interfaces report them. Empty when they cannot be obtained.
std::vector<std::uint32_t> machineIPv4Addresses();

// The lines for the address list: ascending numeric order, first octet most
// significant; addresses whose first octet is 0 or 127 left out; each in
// plain dotted decimal (10.0.0.5).
QStringList addressListLines(std::vector<std::uint32_t> addresses);

// addressListLines(machineIPv4Addresses()).
QStringList localAddressLines();

}  // namespace tolvane
