// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Maps one Skype API command text to the reply and notification texts the
// client sends back, in order. Pure: no windows, no clock unless given one.

#include "tools/skype-standin/standin_directory.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::phone {
class SipCalls;
}

namespace tolvane::phone {

class CommandResponder {
public:
    // Seconds since the epoch, for the timestamps of new calls and messages.
    using Clock = std::function<std::int64_t()>;

    CommandResponder(std::string currentUser, int highestProtocol, Clock clock = SystemClock());

    std::vector<std::string> Respond(std::string_view command);

    // The protocol in use: 1 until a PROTOCOL command settles it.
    int Protocol() const { return protocol_; }
    StandinDirectory& Directory() { return directory_; }

    // From now on calls are real SIP calls placed through `calls` (not owned).
    void UseSipCalls(SipCalls* calls) { sipCalls_ = calls; }
    // The network connection's status as GET CONNSTATUS reports it
    // (CONNECTING, ONLINE, OFFLINE); while unset it follows the user status.
    void SetConnectionStatus(std::string status) { connStatus_ = std::move(status); }
    // Why the line or the audio is as it is ("LINE", "CREDENTIALS sip:a@b"):
    // told after every answer to GET CONNSTATUS (sip_line_cause.h).
    void SetCause(const std::string& kind, std::string words) { causes_[kind] = std::move(words); }

    static Clock SystemClock();

private:
    std::vector<std::string> Get(std::string_view rest);
    std::vector<std::string> Set(std::string_view rest);
    std::vector<std::string> GetObject(std::string_view what, std::string_view rest);
    std::vector<std::string> SetCall(std::string_view rest);
    std::vector<std::string> SetUser(std::string_view rest);
    std::vector<std::string> SetSeen(std::string_view what, std::string_view rest);
    std::vector<std::string> PlaceCall(std::string_view targets);
    std::vector<std::string> SendMessage(std::string_view rest);
    std::vector<std::string> Open(std::string_view rest);

    StandinDirectory directory_;
    int highestProtocol_;
    Clock clock_;
    int protocol_ = 1;
    std::string userStatus_ = "ONLINE";
    std::string audioIn_ = "Microphone";
    std::string audioOut_ = "Speakers";
    bool mute_ = false;
    std::string moodText_;
    SipCalls* sipCalls_ = nullptr;
    std::string connStatus_;
    std::map<std::string, std::string> causes_;
};

}  // namespace tolvane::phone
