// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A scripted Skype client for tests: its own program on an InProcessDesktop
// with one API window. It answers the discover broadcast with an attach
// status, records every text it receives, answers texts from a script, and
// sends texts to a program's application window, at once or deferred to the
// next ProcessMessages.

#include "desktop/in_process_desktop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

enum class Delivery {
    Immediate,  // inside the message that caused it (a nested SendMessage)
    Deferred,   // on the next ProcessMessages of any program on the desktop
};

// One WM_COPYDATA the client's API window received.
struct ReceivedText {
    std::string text;   // bytes up to the first zero byte, within cbData
    std::string bytes;  // all cbData bytes, as sent
    std::uint32_t cbData = 0;
    desktop::WPARAM from = 0;  // the sender's wParam
};

class ScriptedSkypeClient {
public:
    explicit ScriptedSkypeClient(desktop::InProcessDesktop& desktop);
    ~ScriptedSkypeClient();

    ScriptedSkypeClient(const ScriptedSkypeClient&) = delete;
    ScriptedSkypeClient& operator=(const ScriptedSkypeClient&) = delete;

    desktop::HWND Window() const { return window_; }
    desktop::UINT AttachMessage() const { return attachMsg_; }
    desktop::UINT DiscoverMessage() const { return discoverMsg_; }

    // How the client answers a discover broadcast: the attach status sent to
    // the discovering window (nullopt: no answer, the default).
    void AnswerDiscover(std::optional<desktop::LPARAM> status, Delivery delivery = Delivery::Immediate);
    int DiscoverCount() const { return discoverCount_; }
    desktop::WPARAM LastDiscoverer() const { return lastDiscoverer_; }

    // Result the API window gives each WM_COPYDATA (1 by default; 0 refuses).
    void SetAcceptResult(desktop::LRESULT result) { acceptResult_ = result; }

    // Script: when `command` arrives, send each reply to the sender's window.
    void Answer(std::string command, std::vector<std::string> replies, Delivery delivery = Delivery::Deferred);
    // Called for every received text after the script's answers are queued.
    std::function<void(const ReceivedText&)> OnText;

    const std::vector<ReceivedText>& Received() const { return received_; }
    std::vector<std::string> Texts() const;  // the text of each received message
    void ClearReceived() { received_.clear(); }

    // Attach status to `target` (an application window), wParam = `from`
    // (the client's window unless given). Returns the receiver's result.
    desktop::LRESULT SendAttachStatus(desktop::HWND target, desktop::LPARAM status,
                                      std::optional<desktop::WPARAM> from = std::nullopt);
    // WM_COPYDATA with the text and a zero byte (cbData = length + 1), wParam = `from`.
    desktop::LRESULT SendText(desktop::HWND target, const std::string& text,
                              std::optional<desktop::WPARAM> from = std::nullopt);
    // WM_COPYDATA with exactly these bytes as lpData and this cbData.
    desktop::LRESULT SendBytes(desktop::HWND target, const void* data, std::uint32_t cbData,
                               std::optional<desktop::WPARAM> from = std::nullopt);
    // SendText on the next ProcessMessages.
    void PostText(desktop::HWND target, std::string text);
    // SendText now or later.
    void Deliver(desktop::HWND target, std::string text, Delivery delivery);

private:
    desktop::LRESULT Handle(desktop::UINT msg, desktop::WPARAM wParam, desktop::LPARAM lParam);

    desktop::InProcessDesktop& desktop_;
    desktop::InProcessWindowSystem system_;
    desktop::HWND window_ = 0;
    desktop::UINT attachMsg_ = 0;
    desktop::UINT discoverMsg_ = 0;
    std::optional<desktop::LPARAM> discoverStatus_;
    Delivery discoverDelivery_ = Delivery::Immediate;
    int discoverCount_ = 0;
    desktop::WPARAM lastDiscoverer_ = 0;
    desktop::LRESULT acceptResult_ = 1;
    std::multimap<std::string, std::pair<std::vector<std::string>, Delivery>> script_;
    std::vector<ReceivedText> received_;
    // Deferred work must not outlive the client.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvane::testing
