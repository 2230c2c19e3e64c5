// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The Skype client as seen through the window-message layer: owns an API
// window, answers the discover broadcast with the attach message, takes
// command texts by WM_COPYDATA and sends the replies back the same way.

#include "desktop/window_system.h"
#include "skype/attach_protocol.h"
#include "tools/skype-standin/command_responder.h"
#include "tools/skype-standin/standin_options.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::phone {

using skype::kAttachApiAvailable;
using skype::kAttachNotAvailable;
using skype::kAttachPendingAuthorization;
using skype::kAttachRefused;
using skype::kAttachSuccess;

class SkypeStandin {
public:
    // Runs `task` after `delay` (zero: just after the current message), on
    // the thread that handles the windows' messages.
    using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;
    // Takes one finished standard-output line, without its line end.
    using Print = std::function<void(const std::string& line)>;

    SkypeStandin(desktop::WindowSystem& windows, const StandinOptions& options, Schedule schedule, Print print,
                 CommandResponder::Clock clock = CommandResponder::SystemClock());
    ~SkypeStandin();
    SkypeStandin(const SkypeStandin&) = delete;
    SkypeStandin& operator=(const SkypeStandin&) = delete;

    // False when the messages could not be registered or the window not made.
    bool Ready() const { return apiWindow_ != 0; }
    desktop::HWND ApiWindow() const { return apiWindow_; }
    bool IsAttached(desktop::HWND program) const { return attached_.contains(program); }
    CommandResponder& Responder() { return responder_; }

    // Sends a text to every attached program (a notification typed by hand);
    // false when no program is attached or one did not take it.
    bool SendToAttached(std::string_view text);

    // A notification for every attached program, sent in order of the
    // calls. One that comes while a text is being sent (from within the
    // wait for the receiver) waits for that send to end: the receiver gets
    // one text at a time, never one nested in another.
    void Notify(std::string text);

private:
    desktop::LRESULT HandleMessage(desktop::UINT msg, desktop::WPARAM wParam, desktop::LPARAM lParam);
    void AnswerDiscover(desktop::HWND program);
    void SendAttachStatus(desktop::HWND program, desktop::LPARAM status);
    void ApiBecomesAvailable();
    desktop::LRESULT TakeCommand(desktop::HWND sender, desktop::LPARAM lParam);
    bool SendText(desktop::HWND program, std::string_view text);
    // A reply now or just after, as the options say.
    void Reply(std::function<void()> send);
    void Later(std::chrono::milliseconds delay, std::function<void()> task);

    desktop::WindowSystem& windows_;
    StandinOptions options_;
    Schedule schedule_;
    Print print_;
    CommandResponder responder_;
    desktop::UINT discoverMsg_ = 0;
    desktop::UINT attachMsg_ = 0;
    desktop::HWND apiWindow_ = 0;
    std::set<desktop::HWND> attached_;
    bool apiAvailable_ = true;
    bool availabilityScheduled_ = false;
    std::vector<desktop::HWND> waitingForApi_;
    std::deque<std::string> outbox_;
    bool notifying_ = false;
    // Scheduled tasks check it, so none runs on a destroyed stand-in.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvane::phone
