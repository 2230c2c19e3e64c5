// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/skype_desk.h"

#include "tools/skype-standin/skype_standin.h"

#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace tolvane::testing {

SkypeDesk::SkypeDesk() = default;

SkypeDesk::~SkypeDesk() = default;

ServerSettings SkypeDesk::settings() {
    ServerSettings s;
    s.port = 0;
    s.windows = &program_;
    s.machineAddresses = &SkypeDesk::machineAddresses;
    s.locale = QLocale::c();
    return s;
}

std::vector<std::uint32_t> SkypeDesk::machineAddresses() { return {0x00000000, 0xC6336414, 0x7F000001, 0x0A000005}; }

void SkypeDesk::startStandin() { startStandin(phone::StandinOptions{}); }

void SkypeDesk::startStandin(const phone::StandinOptions& options) {
    standin_ = std::make_unique<phone::SkypeStandin>(
        standinWindows_, options,
        [this](std::chrono::milliseconds delay, std::function<void()> task) {
            QTimer::singleShot(delay, &timers_, std::move(task));
        },
        [this](const std::string& line) { lines_.push_back(line); });
    if (!standin_->Ready()) throw std::runtime_error("the stand-in did not start");
}

void SkypeDesk::stopStandin() { standin_.reset(); }

bool SkypeDesk::standinSends(const std::string& text) { return standin_ && standin_->SendToAttached(text); }

int SkypeDesk::standinCallsIn(const std::string& caller, const std::string& type) {
    phone::StandinCall& call = standin_->Responder().Directory().AddCall(caller, 0);
    call.type = type;
    // Going through standinCallBecomes makes "CALL n STATUS RINGING" the new call's only
    // announcement.
    standinCallBecomes(call.id, "RINGING");
    return call.id;
}

void SkypeDesk::standinCallBecomes(int id, const std::string& status) {
    phone::StandinCall* call = standin_->Responder().Directory().FindCall(id);
    // An unknown id throws before any status is changed or notification sent.
    if (!call) throw std::runtime_error("the stand-in has no call " + std::to_string(id));
    call->status = status;
    // For example, id 3 with "INPROGRESS" sends "CALL 3 STATUS INPROGRESS".
    standin_->Notify("CALL " + std::to_string(id) + " STATUS " + status);
}

bool SkypeDesk::standinPrinted(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

}  // namespace tolvane::testing
