// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_listen.h"

#include "common/error.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::phone {
namespace {

// The address `fd` would send from once connected to `to`, or empty.
std::string SourceOf(const addrinfo& to) {
    // Opens a socket of the resolved family and type, which is UDP as LocalAddressToward asks for.
    // Connecting it sends no packet, but the kernel picks a route and a source address, and
    // getsockname reads that address back. Any failed step gives an empty string, so the caller
    // moves on to the next resolved address.
    const int fd = ::socket(to.ai_family, to.ai_socktype | SOCK_CLOEXEC, to.ai_protocol);
    if (fd < 0) return {};
    std::string address;
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (::connect(fd, to.ai_addr, to.ai_addrlen) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
        char text[INET6_ADDRSTRLEN] = {};
        // The address field sits at a different place for each family, so the storage is read as
        // sockaddr_in6 or sockaddr_in according to ss_family.
        const void* raw = local.ss_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(local).sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(local).sin_addr);
        if (::inet_ntop(local.ss_family, raw, text, sizeof text)) address = text;
    }
    ::close(fd);
    return address;
}

}  // namespace

std::optional<SipHostPort> RouteHost(std::string_view uri) {
    // Drops everything up to the first colon, which is the scheme. With no colon, find gives npos
    // and npos + 1 wraps to 0, so nothing is dropped. For example, "sip:pbx:5061;transport=tls"
    // becomes "pbx:5061;transport=tls".
    uri.remove_prefix(std::min(uri.find(':') + 1, uri.size()));
    // Cuts the string at the first ';' or '>', whichever comes first ("pbx:5061"). When neither is
    // present, the minimum is npos and substr keeps the whole rest.
    return ParseSipHostPort(uri.substr(0, std::min(uri.find(';'), uri.find('>'))));
}

std::string LocalAddressToward(const SipHostPort& target) {
    const std::string host = BareHost(target.host);
    // Port 0 means none was given. The name is then resolved and connected toward 5060.
    const std::string port = std::to_string(target.port ? target.port : 5060);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
        throw NoRouteYet("cannot find " + target.host + " to listen toward: " + ::gai_strerror(rc));
    // Frees the list on every exit, including the throw below.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    // Resolved addresses are tried in order, and the first one that yields a source address wins.
    // If an IPv6 address has no route, an IPv4 address listed after it can still answer.
    for (const addrinfo* a = found; a; a = a->ai_next)
        if (std::string source = SourceOf(*a); !source.empty()) return source;
    throw NoRouteYet("no route to " + target.host);
}

SipListen ChooseSipListen(const SipHostPort& route, const std::optional<SipHostPort>& listen,
                          const RouteSource& source) {
    // An explicit listen address wins. Its brackets are removed and its port is kept, where 0
    // still means a free port.
    if (listen) return {BareHost(listen->host), listen->port};
    // A bracketed loopback route listens on ::1. Any other loopback route listens on 127.0.0.1.
    if (IsLoopbackHost(route.host)) return {route.host.starts_with('[') ? "::1" : "127.0.0.1", 0};
    // The default source throws NoRouteYet, and the exception passes through to the caller.
    return {source(route), 0};
}

}  // namespace tolvane::phone
