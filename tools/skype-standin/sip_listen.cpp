// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_listen.h"

namespace tolvane::phone {

SipListen ChooseSipListen(const SipHostPort& domain, const std::optional<SipHostPort>& listen) {
    if (listen) return {BareHost(listen->host), listen->port};
    if (IsLoopbackHost(domain.host)) return {domain.host.starts_with('[') ? "::1" : "127.0.0.1", 0};
    return {"0.0.0.0", 0};
}

}  // namespace tolvane::phone
