// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The calls of the call table that are real SIP calls: places them through
// a CallBackend, carries out SET CALL on them, and turns the agent's call
// events into the API's CALL notifications. No sockets, no processes.

#include "tools/skype-standin/call_backend.h"
#include "tools/skype-standin/sip_uri.h"
#include "tools/skype-standin/standin_directory.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::phone {

class SipCalls {
public:
    // A text for every attached program (a notification or a late reply).
    using Notify = std::function<void(const std::string& text)>;
    // A "# ..." line for the transcript, without the "# ".
    using Notice = std::function<void(const std::string& notice)>;
    using Clock = std::function<std::int64_t()>;

    SipCalls(StandinDirectory& directory, CallBackend& backend, SipHostPort domain, Notify notify, Notice notice,
             Clock clock);

    // Places the new call `call` (added to the directory, status UNPLACED);
    // returns the replies to send at once.
    std::vector<std::string> Place(StandinCall& call);

    // SET CALL n STATUS|DTMF value; the replies to send at once (an ERROR,
    // or nothing when the answer comes with the agent's result).
    std::vector<std::string> SetStatus(StandinCall& call, std::string_view value);
    std::vector<std::string> SendDigit(StandinCall& call, char digit);

    void OnEvent(const CallEvent& event);
    // The agent is gone: every live call fails, new ones fail at once.
    void OnBackendDown(const std::string& why);
    bool BackendDown() const { return down_; }

private:
    struct Link {
        std::string agentId;     // empty while the dial is under way
        std::string uri;         // what was dialled
        bool idUnknown = false;  // placed, the id to be learnt from its events
        bool hangupAsked = false;
    };

    void Progress(StandinCall& call, const std::string& status, int failureReason);
    void LinkAgent(int callId, const std::string& agentId);
    void LearnIdFromEvents(int callId);
    void Hangup(int callId);
    void Act(int callId, CallAction action, char digit, std::function<void(StandinCall&, const std::string&)> done);
    void IncomingCall(const CallEvent& event);
    // The far end fell silent, or is heard again: told to the attached
    // programs in Tolvane's own notification, beside the API's words.
    void MediaChanged(StandinCall& call, const CallEvent& event);
    StandinCall* CallOf(const std::string& agentId);

    StandinDirectory& directory_;
    CallBackend& backend_;
    SipHostPort domain_;
    Notify notify_;
    Notice notice_;
    Clock clock_;
    bool down_ = false;
    std::map<int, Link> links_;
    std::map<std::string, int> byAgentId_;
    // The agent's ids of calls that ended: a late event of one is no news.
    std::set<std::string> ended_;
    // Events of outgoing calls whose dial has not told us their id yet.
    std::deque<CallEvent> early_;
};

}  // namespace tolvane::phone
