// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The in-process backend: every "program" is an InProcessWindowSystem on one
// shared InProcessDesktop, all on one thread. Used by the unit tests and as
// the fallback when no session bus is reachable.

#include "desktop/hook_list.h"
#include "desktop/message_table.h"
#include "desktop/window_system.h"

#include <deque>
#include <map>
#include <memory>
#include <string>

namespace tolvane::desktop {

class InProcessWindowSystem;

class InProcessDesktop {
public:
    // Same id for the same name desktop-wide, as registered messages are on Windows.
    UINT Register(std::string_view name);

    // Runs `task` the next time any program handles its waiting messages:
    // how a peer answers "just after" a message instead of inside it.
    void Post(std::function<void()> task);
    void RunPosted();

    HWND AddWindow(InProcessWindowSystem* owner, WindowProc proc, bool topLevel = true);
    void RemoveWindow(HWND window);
    // Every window of a program that goes away.
    void RemoveWindowsOf(const InProcessWindowSystem* owner);
    InProcessWindowSystem* OwnerOf(HWND window) const;
    LRESULT Deliver(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    void Broadcast(UINT msg, WPARAM wParam, LPARAM lParam);

    // A program's watch on the other programs' top-level windows.
    HookId Watch(const InProcessWindowSystem* owner, PresenceWatch watch);
    void Unwatch(HookId id);

private:
    struct Watcher {
        const InProcessWindowSystem* owner;
        std::shared_ptr<PresenceWatch> watch;
    };
    // Tells every other program's watches, from a copy: a watch may add or
    // remove watches or windows.
    void Tell(const InProcessWindowSystem* owner, HWND window, bool present);

    struct Window {
        InProcessWindowSystem* owner;
        std::shared_ptr<WindowProc> proc;
        bool topLevel;
    };
    // Shared by every program, as registered messages are on Windows.
    MessageTable messages_;
    std::map<HWND, Window> windows_;
    std::deque<std::function<void()>> posted_;
    std::map<HookId, Watcher> watchers_;
    HookId nextWatch_ = 1;
    HWND nextHandle_ = 0x00010000;
};

class InProcessWindowSystem : public WindowSystem {
public:
    explicit InProcessWindowSystem(InProcessDesktop& desktop);
    ~InProcessWindowSystem() override;

    UINT RegisterWindowMessageA(std::string_view name) override;
    HWND ApplicationWindow() const override { return appWindow_; }
    HookId InstallHook(MessageHook hook) override;
    void RemoveHook(HookId id) override;
    HWND CreateWindowA(WindowProc proc) override;
    void DestroyWindow(HWND window) override;
    LRESULT SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void ProcessMessages() override;
    HookId WatchPresence(PresenceWatch watch) override;
    void UnwatchPresence(HookId id) override;

    InProcessDesktop& Desktop() { return desktop_; }

private:
    LRESULT HandleApplicationMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    InProcessDesktop& desktop_;
    HWND appWindow_ = 0;
    HookList hooks_;
};

}  // namespace tolvane::desktop
