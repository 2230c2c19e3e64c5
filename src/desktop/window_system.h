// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The window-message layer: what a program needs of Windows-style messaging
// (registered messages, window handles, synchronous send, broadcast,
// WM_COPYDATA, the application window and its hook list), without Qt.
// Backends: InProcessWindowSystem (one process, tests) and the session-bus
// backend (separate programs on one desktop).

#include <cstdint>
#include <functional>
#include <string_view>

namespace tolvane::desktop {

using HWND = std::uint32_t;
using UINT = std::uint32_t;
using WPARAM = std::uint32_t;
// Wide enough to carry a COPYDATASTRUCT address, as LPARAM is on 64-bit Windows.
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr HWND HWND_BROADCAST = 0xFFFF;
inline constexpr UINT WM_COPYDATA = 0x004A;
// Registered message ids live in this range; 0 means registration failed.
inline constexpr UINT kFirstRegisteredMessage = 0xC000;
inline constexpr UINT kLastRegisteredMessage = 0xFFFF;

struct COPYDATASTRUCT {
    std::uintptr_t dwData = 0;
    std::uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// One window message as a hook sees it; a hook sets Result for the sender.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// A window's procedure: handles one message and returns its result.
using WindowProc = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;
// A hook on the application window: returns true when it handled the message.
using MessageHook = std::function<bool(TMessage& message)>;
using HookId = std::uint64_t;
// Another program's top-level window came (true) or went (false).
using PresenceWatch = std::function<void(HWND window, bool present)>;

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Same nonzero id in [0xC000, 0xFFFF] for the same name; 0 on failure
    // (an empty name, for example).
    virtual UINT RegisterWindowMessageA(std::string_view name) = 0;

    // The program's application window. Messages reaching it are offered to
    // the hooks in installation order; the first hook that reports the
    // message handled ends the handling and its Result goes to the sender.
    // Unhandled messages answer 0.
    virtual HWND ApplicationWindow() const = 0;
    virtual HookId InstallHook(MessageHook hook) = 0;
    virtual void RemoveHook(HookId id) = 0;

    // A further top-level window of this program, handled by proc; 0 on failure.
    virtual HWND CreateWindowA(WindowProc proc) = 0;
    virtual void DestroyWindow(HWND window) = 0;

    // Synchronous send: returns the receiver's result, 0 when no window has
    // that handle or the receiver does not answer. HWND_BROADCAST reaches
    // every top-level window, the sender's own included, and returns 0.
    // For WM_COPYDATA, lParam is the address of a COPYDATASTRUCT whose
    // cbData bytes at lpData reach the receiver.
    virtual LRESULT SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) = 0;

    // Handles every message waiting for this program's thread once.
    virtual void ProcessMessages() = 0;

    // Follows the top-level windows of other programs: how a program learns
    // that its peer has gone (a window has no "closed" message to send when
    // its program dies) or that one has come. Called on this program's
    // thread; this program's own windows are not reported.
    virtual HookId WatchPresence(PresenceWatch watch) = 0;
    virtual void UnwatchPresence(HookId id) = 0;
};

}  // namespace tolvane::desktop
