// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The application window's hook list, shared by the backends.

#include "desktop/window_system.h"

#include <memory>
#include <utility>
#include <vector>

namespace tolvane::desktop {

class HookList {
public:
    HookList() = default;
    // Hooks still being offered a message are offered nothing more.
    ~HookList();
    HookList(const HookList&) = delete;
    HookList& operator=(const HookList&) = delete;

    HookId Install(MessageHook hook);
    void Remove(HookId id);

    // Offers the message to the hooks in installation order until one reports
    // it handled. A hook removed while the message is being offered (by an
    // earlier hook, or by itself) is not called again for it; nor is any hook
    // once a hook has destroyed the list's program.
    bool Offer(TMessage& message) const;

private:
    using Entries = std::vector<std::pair<HookId, std::shared_ptr<MessageHook>>>;

    // Shared, so that a hook removed while it runs stays alive until it
    // returns, and an offer in progress outlives the list.
    std::shared_ptr<Entries> hooks_ = std::make_shared<Entries>();
    HookId next_ = 1;
};

}  // namespace tolvane::desktop
