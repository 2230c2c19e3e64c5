// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/local_addresses.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace tolvane {

// Walks the getifaddrs list and keeps each entry that has an IPv4 address, skipping interfaces
// without one. Every address of every interface is kept, duplicates included. A failed getifaddrs
// returns an empty vector without freeing anything.
std::vector<std::uint32_t> machineIPv4Addresses() {
    std::vector<std::uint32_t> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        // ntohl turns the address to host order, so addressListLines finds the first octet in the
        // top byte.
        addresses.push_back(ntohl(in->sin_addr.s_addr));
    }
    freeifaddrs(list);
    return addresses;
}

QStringList addressListLines(std::vector<std::uint32_t> addresses) {
    std::sort(addresses.begin(), addresses.end());
    QStringList lines;
    for (const std::uint32_t a : addresses) {
        const std::uint32_t first = a >> 24;
        if (first == 0 || first == 127) continue;
        lines.append(QStringLiteral("%1.%2.%3.%4").arg(first).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF));
    }
    return lines;
}

QStringList localAddressLines() { return addressListLines(machineIPv4Addresses()); }

}  // namespace tolvane
