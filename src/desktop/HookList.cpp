#include "HookList.h"

#include <algorithm>

namespace desktop {

HookId HookList::Install(MessageHook hook) {
    const HookId id = next_++;
    hooks_.emplace_back(id, std::make_shared<MessageHook>(std::move(hook)));
    return id;
}

void HookList::Remove(HookId id) {
    std::erase_if(hooks_, [id](const auto& entry) { return entry.first == id; });
}

bool HookList::Installed(HookId id) const {
    return std::any_of(hooks_.begin(), hooks_.end(), [id](const auto& entry) { return entry.first == id; });
}

bool HookList::Offer(TMessage& message) const {
    // Hooks installed while the message is offered wait for the next one.
    const auto hooks = hooks_;
    for (const auto& [id, hook] : hooks)
        if (Installed(id) && (*hook)(message)) return true;
    return false;
}

}  // namespace desktop
