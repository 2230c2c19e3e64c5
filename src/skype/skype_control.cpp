// SPDX-License-Identifier: GPL-3.0-or-later

#include "skype/skype_control.h"

#include "skype/attach_protocol.h"
#include "skype/reply_words.h"

#include <limits>

namespace tolvane::skype {

TSkypeControl::TSkypeControl(TComponent* AOwner, desktop::WindowSystem& windows)
    : TComponent(AOwner), FWindows(windows), FIdentName(DefaultIdentName) {
    ResetRequest();
    // A component on a designer's form does no run-time work.
    if (Designing()) return;
    FAttachMsg = FWindows.RegisterWindowMessageA(kAttachMessage);
    FDiscoverMsg = FWindows.RegisterWindowMessageA(kDiscoverMessage);
    if (FAttachMsg == 0 || FDiscoverMsg == 0) return;
    FHookId = FWindows.InstallHook([this](desktop::TMessage& message) { return MessageHook(message); });
    FHookInstalled = true;
}

// The hook goes first, so that no message reaches a half-destroyed component.
TSkypeControl::~TSkypeControl() {
    if (FHookInstalled) {
        FWindows.RemoveHook(FHookId);
        FHookInstalled = false;
    }
}

void TSkypeControl::AttachToSkype(std::int32_t Protocol) {
    FProtocol = Protocol;
    // Without registered messages there is nothing to broadcast and no hook to hear an answer.
    if (FDiscoverMsg == 0) return;
    FWindows.SendMessageA(desktop::HWND_BROADCAST, FDiscoverMsg, FWindows.ApplicationWindow(), 0);
}

void TSkypeControl::DetachFromSkype() {
    FSkypeWnd = 0;
    FAttached = false;
}

void TSkypeControl::PingSkype() { SendData("PING"); }

bool TSkypeControl::SendData(const std::string& Command) {
    if (Command.empty() || !FAttached) return true;
    // cbData is 32 bits wide; a longer text cannot be framed.
    if (Command.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
    // The string's own storage already ends in a zero byte; a long command
    // goes out whole instead of being cut at a fixed buffer size.
    desktop::COPYDATASTRUCT data;
    data.dwData = 0;
    data.cbData = static_cast<std::uint32_t>(Command.size() + 1);
    data.lpData = Command.c_str();
    const auto result = FWindows.SendMessageA(FSkypeWnd, desktop::WM_COPYDATA, FWindows.ApplicationWindow(),
                                              reinterpret_cast<desktop::LPARAM>(&data));
    return result != 0;
}

bool TSkypeControl::MessageHook(desktop::TMessage& Message) {
    // Handle 0 names no window: until a client has attached, nobody's texts are taken.
    if (Message.Msg == desktop::WM_COPYDATA && FSkypeWnd != 0 && Message.WParam == FSkypeWnd) {
        std::string Params;
        std::string Keyword = ReceiveData(Message, Params);
        Message.Result = 1;
        DispatchMessage(std::move(Keyword), std::move(Params));
        return true;
    }
    if (FAttachMsg == 0 || Message.Msg != FAttachMsg) return false;
    switch (Message.LParam) {
        case kAttachSuccess:
            FSkypeWnd = Message.WParam;
            Message.Result = 1;
            FAttached = true;
            introduce();
            Fire(FOnAttachSuccess, this);
            return true;
        case kAttachPendingAuthorization:
            Message.Result = 1;
            Fire(FOnAttachPending, this);
            return true;
        case kAttachRefused:
            Message.Result = 1;
            Fire(FOnAttachRefused, this);
            return true;
        case kAttachNotAvailable:
            Message.Result = 1;
            Fire(FOnAPINotAvailable, this);
            return true;
        case kAttachApiAvailable:
            Message.Result = 1;
            if (FAutoReAttach) AttachToSkype(4);
            Fire(FOnAPIAvailable, this);
            return true;
        default:
            return false;
    }
}

std::string TSkypeControl::ReceiveData(const desktop::TMessage& Message, std::string& Params) {
    Params.clear();
    // Up to the first zero byte, but never past the cbData bytes the sender gave.
    if (const auto* data = reinterpret_cast<const desktop::COPYDATASTRUCT*>(Message.LParam);
        data != nullptr && data->lpData != nullptr) {
        const auto* bytes = static_cast<const char*>(data->lpData);
        std::uint32_t length = 0;
        while (length < data->cbData && bytes[length] != '\0') ++length;
        Params.assign(bytes, length);
    }
    Fire(FOnCopyData, Params);
    return getFirstDelimited(Params, SpaceDelimiters());
}

void TSkypeControl::introduce() {
    SendData("NAME " + FIdentName);
    SendData("PROTOCOL " + std::to_string(FProtocol));
}

}  // namespace tolvane::skype
