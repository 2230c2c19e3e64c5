// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/skype_standin.h"

#include "tools/skype-standin/copy_data_text.h"
#include "tools/skype-standin/transcript.h"

#include <algorithm>

namespace tolvane::phone {

using desktop::HWND;
using desktop::LPARAM;
using desktop::LRESULT;
using desktop::UINT;
using desktop::WPARAM;

namespace {

// Gives the attach mode's name for the startup notice, or "?" for a value outside the enum.
const char* AttachModeName(AttachAnswer answer) {
    switch (answer) {
        case AttachAnswer::Accept:
            return "accept";
        case AttachAnswer::Pending:
            return "pending";
        case AttachAnswer::Refuse:
            return "refuse";
        case AttachAnswer::Unavailable:
            return "unavailable";
    }
    return "?";
}

}  // namespace

SkypeStandin::SkypeStandin(desktop::WindowSystem& windows, const StandinOptions& options, Schedule schedule,
                           Print print, CommandResponder::Clock clock)
    : windows_(windows),
      options_(options),
      schedule_(std::move(schedule)),
      print_(std::move(print)),
      responder_(options.currentUser, options.highestProtocol, std::move(clock)),
      apiAvailable_(options.attach != AttachAnswer::Unavailable) {
    // Both messages must be registered before the window exists. If either registration returns 0,
    // the object stays without a window and never handles a message.
    discoverMsg_ = windows_.RegisterWindowMessageA(skype::kDiscoverMessage);
    attachMsg_ = windows_.RegisterWindowMessageA(skype::kAttachMessage);
    if (discoverMsg_ == 0 || attachMsg_ == 0) {
        print_(NoticeLine("cannot register the Skype API window messages"));
        return;
    }
    apiWindow_ = windows_.CreateWindowA(
        [this](UINT msg, WPARAM wParam, LPARAM lParam) { return HandleMessage(msg, wParam, lParam); });
    if (apiWindow_ == 0) {
        print_(NoticeLine("cannot create the API window"));
        return;
    }
    print_(NoticeLine("API window " + WindowName(apiWindow_) + " ready (attach " + AttachModeName(options_.attach) +
                      ", protocol up to " + std::to_string(options_.highestProtocol) + ", user " +
                      options_.currentUser + ")"));
}

SkypeStandin::~SkypeStandin() {
    *alive_ = false;
    if (apiWindow_ != 0) windows_.DestroyWindow(apiWindow_);
}

bool SkypeStandin::SendToAttached(std::string_view text) {
    // With no program attached, the text is logged as not sent and false is returned.
    if (attached_.empty()) {
        print_(NoticeLine("no program attached; not sent: " + std::string(text)));
        return false;
    }
    bool all = true;
    // Copy: a nested message may change the set while we send.
    const auto programs = attached_;
    // SendText comes first in the expression, so every program is tried even after one refuses.
    // The result is true only if all of them took the text.
    for (HWND program : programs) all = SendText(program, text) && all;
    return all;
}

void SkypeStandin::Notify(std::string text) {
    outbox_.push_back(std::move(text));
    // A nested call, for example from a program that reacts during SendMessage, only queues its
    // text. The outer loop sends it after the texts already queued, keeping the order.
    if (notifying_) return;
    notifying_ = true;
    while (!outbox_.empty()) {
        const std::string next = std::move(outbox_.front());
        outbox_.pop_front();
        SendToAttached(next);
    }
    notifying_ = false;
}

LRESULT SkypeStandin::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The discover message's wParam carries the window of the program that asks.
    if (msg == discoverMsg_) {
        AnswerDiscover(wParam);
        return 1;
    }
    // For WM_COPYDATA, wParam is the sender's window.
    if (msg == desktop::WM_COPYDATA) return TakeCommand(wParam, lParam);
    return 0;
}

void SkypeStandin::AnswerDiscover(HWND program) {
    // A missing or broadcast window has no one to answer.
    if (program == 0 || program == desktop::HWND_BROADCAST) {
        print_(NoticeLine("discover without a program window ignored"));
        return;
    }
    print_(NoticeLine("discover from window " + WindowName(program)));
    switch (options_.attach) {
        case AttachAnswer::Accept:
            Reply([this, program] { SendAttachStatus(program, kAttachSuccess); });
            break;
        case AttachAnswer::Pending:
            Reply([this, program] { SendAttachStatus(program, kAttachPendingAuthorization); });
            // Pending answers with pending authorization now and with success after attachDelay.
            Later(options_.attachDelay, [this, program] { SendAttachStatus(program, kAttachSuccess); });
            break;
        case AttachAnswer::Refuse:
            Reply([this, program] { SendAttachStatus(program, kAttachRefused); });
            break;
        case AttachAnswer::Unavailable:
            // Once the API has become available, Unavailable mode answers like Accept.
            if (apiAvailable_) {
                Reply([this, program] { SendAttachStatus(program, kAttachSuccess); });
                break;
            }
            Reply([this, program] { SendAttachStatus(program, kAttachNotAvailable); });
            // Each window is queued only once, and only one availability task is scheduled,
            // however many discovers arrive.
            if (std::find(waitingForApi_.begin(), waitingForApi_.end(), program) == waitingForApi_.end())
                waitingForApi_.push_back(program);
            if (!availabilityScheduled_) {
                availabilityScheduled_ = true;
                Later(options_.attachDelay, [this] { ApiBecomesAvailable(); });
            }
            break;
    }
}

void SkypeStandin::ApiBecomesAvailable() {
    apiAvailable_ = true;
    print_(NoticeLine("API available"));
    // The list is moved out so the loop runs over a fixed copy. clear() is still needed because a
    // moved-from vector's contents are unspecified.
    const auto waiting = std::move(waitingForApi_);
    waitingForApi_.clear();
    // These programs are told that the API is available but are not attached. Attaching takes a
    // new discover, which is now accepted.
    for (HWND program : waiting) SendAttachStatus(program, kAttachApiAvailable);
}

void SkypeStandin::SendAttachStatus(HWND program, LPARAM status) {
    // The program may send NAME and PROTOCOL while it handles status 0, so it
    // counts as attached before the message goes out.
    if (status == kAttachSuccess) {
        attached_.insert(program);
        print_(NoticeLine("attached to window " + WindowName(program)));
    }
    print_(NoticeLine("attach status " + std::to_string(status) + " to window " + WindowName(program)));
    // SendMessageA returns only after the program has handled the status. A result of 0 means the
    // program did not take it.
    const LRESULT result = windows_.SendMessageA(program, attachMsg_, apiWindow_, status);
    if (result != 0) return;
    print_(NoticeLine("window " + WindowName(program) + " did not take attach status " + std::to_string(status)));
    // A success the program did not take undoes the attach made above.
    if (status == kAttachSuccess) attached_.erase(program);
}

LRESULT SkypeStandin::TakeCommand(HWND sender, LPARAM lParam) {
    // An lParam of 0 carries no COPYDATASTRUCT to read.
    if (lParam == 0) {
        print_(NoticeLine("copy data without data from window " + WindowName(sender) + " ignored"));
        return 0;
    }
    const std::string text = ReadCopyDataText(*reinterpret_cast<const desktop::COPYDATASTRUCT*>(lParam));
    // Text from a window that is not attached is logged and refused with 0.
    if (!attached_.contains(sender)) {
        print_(NoticeLine("text from window " + WindowName(sender) + ", which is not attached, ignored: " + text));
        return 0;
    }
    print_(ReceivedLine(text));
    // The replies are computed now, and only sending them may be deferred, so the sender gets 1
    // before the replies arrive unless replies are sent during the message.
    auto replies = responder_.Respond(text);
    Reply([this, sender, replies = std::move(replies)] {
        for (const auto& reply : replies) SendText(sender, reply);
    });
    return 1;
}

bool SkypeStandin::SendText(HWND program, std::string_view text) {
    // The frame holds the copy data for the whole synchronous SendMessageA call.
    const CopyDataFrame frame(text);
    print_(SentLine(text));
    const LRESULT result = windows_.SendMessageA(program, desktop::WM_COPYDATA, apiWindow_, frame.LParam());
    if (result == 0) print_(NoticeLine("window " + WindowName(program) + " did not take the text"));
    return result != 0;
}

void SkypeStandin::Reply(std::function<void()> send) {
    // In During mode, the replies go out nested inside the program's own SendMessage call.
    // Otherwise they are scheduled with zero delay, after the handler has returned.
    if (options_.replies == ReplyTiming::During)
        send();
    else
        Later(std::chrono::milliseconds(0), std::move(send));
}

void SkypeStandin::Later(std::chrono::milliseconds delay, std::function<void()> task) {
    // The task holds only a weak pointer to alive_. Once the destructor clears the flag or alive_
    // is gone, the task is skipped and `this` is never used.
    schedule_(delay, [alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
        if (auto living = alive.lock(); living && *living) task();
    });
}

}  // namespace tolvane::phone
