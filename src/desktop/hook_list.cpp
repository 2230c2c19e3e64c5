// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/hook_list.h"

#include <algorithm>

namespace tolvane::desktop {

HookList::~HookList() { hooks_->clear(); }

HookId HookList::Install(MessageHook hook) {
    const HookId id = next_++;
    hooks_->emplace_back(id, std::make_shared<MessageHook>(std::move(hook)));
    return id;
}

void HookList::Remove(HookId id) {
    std::erase_if(*hooks_, [id](const auto& entry) { return entry.first == id; });
}

bool HookList::Offer(TMessage& message) const {
    // A hook may destroy this list's program: from here on only what the
    // offer holds itself is touched.
    const auto current = hooks_;
    const auto installed = [&current](HookId id) {
        return std::any_of(current->begin(), current->end(), [id](const auto& entry) { return entry.first == id; });
    };
    // Hooks installed while the message is offered wait for the next one.
    const Entries hooks = *current;
    for (const auto& [id, hook] : hooks)
        if (installed(id) && (*hook)(message)) return true;
    return false;
}

}  // namespace tolvane::desktop
