// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The session-bus backend of the window-message layer: separate programs on
// one desktop exchange window messages over the D-Bus session bus.
//
// Every window of this program (the application window and each
// CreateWindowA window) has a random handle and its own bus connection that
// owns org.tolvane.Window.W<handle as 8 upper-case hex digits> and serves
// /org/tolvane/Window, interface org.tolvane.Window1:
//   Send(s message, u wParam, i lParam) -> i
//   CopyData(u wParam, u dwData, ay data) -> i
//   signal Broadcast(s message, u wParam, i lParam)
// A registered message travels by its name, a system message as "#<decimal>".
// Handlers run on the thread that owns this object (the GUI thread); a
// QCoreApplication must exist. See docs/desktop-bus.md.

#include "desktop/hook_list.h"
#include "desktop/message_table.h"
#include "desktop/window_system.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QDBusMessage;

namespace tolvane::desktop {

class SessionBusWindowSystem : public QObject, public WindowSystem {
    Q_OBJECT
public:
    // Connects to the session bus and creates the application window.
    // Throws tolvane::Error when the bus is not reachable. An exception
    // escaping a window procedure run for a call from the bus goes to
    // tolvane::handleException (common/exception_handler.h).
    explicit SessionBusWindowSystem(QObject* parent = nullptr);
    ~SessionBusWindowSystem() override;

    UINT RegisterWindowMessageA(std::string_view name) override;
    HWND ApplicationWindow() const override;
    HookId InstallHook(MessageHook hook) override;
    void RemoveHook(HookId id) override;
    HWND CreateWindowA(WindowProc proc) override;
    void DestroyWindow(HWND window) override;
    LRESULT SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void ProcessMessages() override;
    // From the bus's name-owner changes of the window names.
    HookId WatchPresence(PresenceWatch watch) override;
    void UnwatchPresence(HookId id) override;

    // How long a send to another program waits for its answer (5 s by default).
    void SetSendTimeout(int milliseconds) { sendTimeoutMs_ = milliseconds; }

    // "org.tolvane.Window.W0013A2F0" for handle 0x0013A2F0.
    static QString BusName(HWND window);

    class Endpoint;

private slots:
    void OnBroadcast(const QDBusMessage& message);
    void OnWindowOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Window;
    friend class Endpoint;

    HWND AddWindow(WindowProc proc);
    void CloseWindow(Window& window);
    LRESULT Deliver(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    // Deliver for a call or signal from the bus: an exception from the
    // window's handling answers 0 and is raised again from the event loop.
    LRESULT DeliverFromBus(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    void DeliverToAll(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT HandleApplicationMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT SendRemote(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    bool IsOwnSender(const QString& uniqueName) const;

    MessageTable messages_;
    std::map<HWND, std::unique_ptr<Window>> windows_;
    HWND appWindow_ = 0;
    HookList hooks_;
    std::map<HookId, std::shared_ptr<PresenceWatch>> watches_;
    // Our windows closed whose names the bus has yet to report gone.
    std::set<HWND> closing_;
    HookId nextWatch_ = 1;
    int sendTimeoutMs_ = 5000;
};

}  // namespace tolvane::desktop
