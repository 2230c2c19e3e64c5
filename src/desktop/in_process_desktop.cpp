// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/in_process_desktop.h"

#include <algorithm>
#include <vector>

namespace tolvane::desktop {

UINT InProcessDesktop::Register(std::string_view name) { return messages_.Register(name); }

void InProcessDesktop::Post(std::function<void()> task) { posted_.push_back(std::move(task)); }

// The count is taken before any task runs, so a pass runs at most the tasks waiting at its start;
// the emptiness check stops the loop when a task has itself run posted tasks and drained the queue
// before the count ran out.
void InProcessDesktop::RunPosted() {
    // Only what is waiting now: tasks posted while running wait for the next pass.
    for (auto n = posted_.size(); n > 0 && !posted_.empty(); --n) {
        auto task = std::move(posted_.front());
        posted_.pop_front();
        task();
    }
}

// Handles only grow from the desktop's counter and are never reused; the HWND_BROADCAST value is
// skipped so that no window can take the broadcast handle. Only top-level windows are announced to
// other programs' watches.
HWND InProcessDesktop::AddWindow(InProcessWindowSystem* owner, WindowProc proc, bool topLevel) {
    HWND handle = nextHandle_++;
    if (handle == HWND_BROADCAST) handle = nextHandle_++;
    windows_.emplace(handle, Window{owner, std::make_shared<WindowProc>(std::move(proc)), topLevel});
    if (topLevel) Tell(owner, handle, true);
    return handle;
}

// The entry is copied before erasing so that owner and topLevel are still known afterwards;
// watches are told after the erase, so they find the window already gone. An unknown or already
// removed handle does nothing.
void InProcessDesktop::RemoveWindow(HWND window) {
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    const Window gone = it->second;
    windows_.erase(it);
    if (gone.topLevel) Tell(gone.owner, window, false);
}

// Handles are collected first because RemoveWindow erases from windows_ and runs watches that may
// change it.
void InProcessDesktop::RemoveWindowsOf(const InProcessWindowSystem* owner) {
    std::vector<HWND> gone;
    for (const auto& [handle, window] : windows_)
        if (window.owner == owner) gone.push_back(handle);
    // A program that goes watches nothing more.
    std::erase_if(watchers_, [owner](const auto& entry) { return entry.second.owner == owner; });
    for (HWND handle : gone) RemoveWindow(handle);
}

HookId InProcessDesktop::Watch(const InProcessWindowSystem* owner, PresenceWatch watch) {
    const HookId id = nextWatch_++;
    watchers_.emplace(id, Watcher{owner, std::make_shared<PresenceWatch>(std::move(watch))});
    return id;
}

void InProcessDesktop::Unwatch(HookId id) { watchers_.erase(id); }

// A watch removed by an earlier watch during this telling is skipped; a watch added meanwhile is
// not told of this change. The shared_ptr keeps a watch alive while it removes itself.
void InProcessDesktop::Tell(const InProcessWindowSystem* owner, HWND window, bool present) {
    std::vector<std::pair<HookId, std::shared_ptr<PresenceWatch>>> told;
    for (const auto& [id, watcher] : watchers_)
        if (watcher.owner != owner) told.emplace_back(id, watcher.watch);
    for (const auto& [id, watch] : told)
        if (watchers_.contains(id)) (*watch)(window, present);
}

InProcessWindowSystem* InProcessDesktop::OwnerOf(HWND window) const {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second.owner;
}

// An unknown or already removed handle answers 0 without calling anything.
LRESULT InProcessDesktop::Deliver(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto it = windows_.find(window);
    if (it == windows_.end()) return 0;
    // Keep the procedure alive even if the window goes away while it runs.
    auto proc = it->second.proc;
    return (*proc)(msg, wParam, lParam);
}

// Only top-level windows receive a broadcast, from a snapshot of handles; one removed by an
// earlier receiver gets nothing, and every answer is dropped.
void InProcessDesktop::Broadcast(UINT msg, WPARAM wParam, LPARAM lParam) {
    std::vector<HWND> targets;
    for (const auto& [handle, window] : windows_)
        if (window.topLevel) targets.push_back(handle);
    for (HWND handle : targets) Deliver(handle, msg, wParam, lParam);
}

// The application window is top-level, so other programs' watches are told of it while this
// constructor is still running.
InProcessWindowSystem::InProcessWindowSystem(InProcessDesktop& desktop) : desktop_(desktop) {
    appWindow_ =
        desktop_.AddWindow(this, [this](UINT msg, WPARAM w, LPARAM l) { return HandleApplicationMessage(msg, w, l); });
}

// Its windows' procedures may point into the program: none may outlive it.
InProcessWindowSystem::~InProcessWindowSystem() { desktop_.RemoveWindowsOf(this); }

UINT InProcessWindowSystem::RegisterWindowMessageA(std::string_view name) { return desktop_.Register(name); }

HookId InProcessWindowSystem::InstallHook(MessageHook hook) { return hooks_.Install(std::move(hook)); }

void InProcessWindowSystem::RemoveHook(HookId id) { hooks_.Remove(id); }

HWND InProcessWindowSystem::CreateWindowA(WindowProc proc) { return desktop_.AddWindow(this, std::move(proc)); }

// The application window is left to the destructor, and another program's window is ignored.
void InProcessWindowSystem::DestroyWindow(HWND window) {
    // Only a program's own windows are its to destroy.
    if (window != appWindow_ && desktop_.OwnerOf(window) == this) desktop_.RemoveWindow(window);
}

LRESULT InProcessWindowSystem::SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (window == HWND_BROADCAST) {
        desktop_.Broadcast(msg, wParam, lParam);
        return 0;
    }
    return desktop_.Deliver(window, msg, wParam, lParam);
}

void InProcessWindowSystem::ProcessMessages() { desktop_.RunPosted(); }

HookId InProcessWindowSystem::WatchPresence(PresenceWatch watch) { return desktop_.Watch(this, std::move(watch)); }

void InProcessWindowSystem::UnwatchPresence(HookId id) { desktop_.Unwatch(id); }

// Answers 0 when no hook handles the message; otherwise the Result that the handling hook left in
// it.
LRESULT InProcessWindowSystem::HandleApplicationMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage message{msg, wParam, lParam, 0};
    return hooks_.Offer(message) ? message.Result : 0;
}

}  // namespace tolvane::desktop
