#pragma once
// The application window's hook list, shared by the backends.

#include <memory>
#include <utility>
#include <vector>

#include "WindowSystem.h"

namespace desktop {

class HookList {
public:
    HookId Install(MessageHook hook);
    void Remove(HookId id);

    // Offers the message to the hooks in installation order until one reports
    // it handled. A hook removed while the message is being offered (by an
    // earlier hook, or by itself) is not called again for it.
    bool Offer(TMessage& message) const;

private:
    bool Installed(HookId id) const;

    // Shared, so that a hook removed while it runs stays alive until it returns.
    std::vector<std::pair<HookId, std::shared_ptr<MessageHook>>> hooks_;
    HookId next_ = 1;
};

}  // namespace desktop
