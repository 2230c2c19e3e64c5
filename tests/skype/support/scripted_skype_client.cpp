// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/skype/support/scripted_skype_client.h"

#include <cstring>

namespace tolvane::testing {

// Registers both messages by name and creates a window whose procedure forwards to Handle, so
// messages sent to window_ reach this object.
ScriptedSkypeClient::ScriptedSkypeClient(desktop::InProcessDesktop& desktop) : desktop_(desktop), system_(desktop) {
    attachMsg_ = system_.RegisterWindowMessageA("SkypeControlAPIAttach");
    discoverMsg_ = system_.RegisterWindowMessageA("SkypeControlAPIDiscover");
    window_ = system_.CreateWindowA(
        [this](desktop::UINT msg, desktop::WPARAM w, desktop::LPARAM l) { return Handle(msg, w, l); });
}

// Clears the flag that posted tasks hold before the window is destroyed, so any task still queued
// finds it false and sends nothing.
ScriptedSkypeClient::~ScriptedSkypeClient() {
    *alive_ = false;
    system_.DestroyWindow(window_);
}

// A nullopt status makes Handle count the discover message and record its sender without
// answering.
void ScriptedSkypeClient::AnswerDiscover(std::optional<desktop::LPARAM> status, Delivery delivery) {
    discoverStatus_ = status;
    discoverDelivery_ = delivery;
}

// Replies are keyed by the exact command text, which Handle later looks up with equal_range.
void ScriptedSkypeClient::Answer(std::string command, std::vector<std::string> replies, Delivery delivery) {
    script_.emplace(std::move(command), std::make_pair(std::move(replies), delivery));
}

std::vector<std::string> ScriptedSkypeClient::Texts() const {
    std::vector<std::string> texts;
    for (const auto& r : received_) texts.push_back(r.text);
    return texts;
}

desktop::LRESULT ScriptedSkypeClient::SendAttachStatus(desktop::HWND target, desktop::LPARAM status,
                                                       std::optional<desktop::WPARAM> from) {
    return system_.SendMessageA(target, attachMsg_, from.value_or(window_), status);
}

desktop::LRESULT ScriptedSkypeClient::SendText(desktop::HWND target, const std::string& text,
                                               std::optional<desktop::WPARAM> from) {
    // The length counts the terminating NUL that c_str provides, so the receiver gets a C string.
    return SendBytes(target, text.c_str(), static_cast<std::uint32_t>(text.size() + 1), from);
}

// cds lives on this frame, which is enough because SendMessageA delivers the message before
// returning.
desktop::LRESULT ScriptedSkypeClient::SendBytes(desktop::HWND target, const void* data, std::uint32_t cbData,
                                                std::optional<desktop::WPARAM> from) {
    desktop::COPYDATASTRUCT cds;
    cds.dwData = 0;
    cds.cbData = cbData;
    cds.lpData = data;
    return system_.SendMessageA(target, desktop::WM_COPYDATA, from.value_or(window_),
                                reinterpret_cast<desktop::LPARAM>(&cds));
}

// The text is moved into the task and the alive handle is copied, so the task can run after this
// returns and still skip sending if the client was destroyed.
void ScriptedSkypeClient::PostText(desktop::HWND target, std::string text) {
    desktop_.Post([this, alive = alive_, target, text = std::move(text)] {
        if (*alive) SendText(target, text);
    });
}

void ScriptedSkypeClient::Deliver(desktop::HWND target, std::string text, Delivery delivery) {
    if (delivery == Delivery::Immediate)
        SendText(target, text);
    else
        PostText(target, std::move(text));
}

// Replies to a discover message go to the window in wParam, either sent at once or posted behind
// the alive check. A zero discoverMsg_ is excluded so that message 0 is never taken for it.
desktop::LRESULT ScriptedSkypeClient::Handle(desktop::UINT msg, desktop::WPARAM wParam, desktop::LPARAM lParam) {
    if (msg == discoverMsg_ && discoverMsg_ != 0) {
        ++discoverCount_;
        lastDiscoverer_ = wParam;
        if (!discoverStatus_) return 0;
        const desktop::LPARAM status = *discoverStatus_;
        if (discoverDelivery_ == Delivery::Immediate) {
            SendAttachStatus(wParam, status);
        } else {
            desktop_.Post([this, alive = alive_, target = wParam, status] {
                if (*alive) SendAttachStatus(target, status);
            });
        }
        return 0;
    }
    // Only WM_COPYDATA with a non-null pointer is recorded; every other message returns 0.
    if (msg != desktop::WM_COPYDATA || lParam == 0) return 0;
    const auto* cds = reinterpret_cast<const desktop::COPYDATASTRUCT*>(lParam);
    ReceivedText r;
    r.cbData = cds->cbData;
    r.from = wParam;
    // With a null lpData the bytes stay empty, though cbData keeps the reported length.
    if (cds->lpData != nullptr) r.bytes.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    // The text stops at the first NUL; without one, find gives npos and the whole byte string is
    // kept.
    r.text = r.bytes.substr(0, r.bytes.find('\0'));
    received_.push_back(r);
    auto [first, last] = script_.equal_range(r.text);
    // Scripted replies go to the sender's window; Immediate ones are sent re-entrantly, before
    // OnText runs.
    for (auto it = first; it != last; ++it)
        for (const auto& reply : it->second.first) Deliver(wParam, reply, it->second.second);
    if (OnText) OnText(r);
    // The configured acceptance value is what the sender's SendMessageA returns.
    return acceptResult_;
}

}  // namespace tolvane::testing
