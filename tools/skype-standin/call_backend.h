// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What the stand-in needs from a SIP user agent to place and control real
// calls, and what the agent reports back. The liblinphone backend implements
// it; tests drive SipCalls through their own.

#include <functional>
#include <string>

namespace tolvane::phone {

// What happened to a call, as the agent tells it.
enum class CallEventType {
    Incoming,     // a call to us rings
    Ringing,      // the far end rings
    EarlyMedia,   // the far end sends media before answering
    Established,  // answered, or resumed
    LocalHold,    // we hold it
    RemoteHold,   // the far end holds it
    Dtmf,         // the far end sent a digit (param)
    Closed,       // it ended (param: the reason, "486 Busy Here")
    Failed,       // it ended by a failure, answered or not (param: the reason)
    Silent,       // in a call, nothing heard from the far end for a while (param: seconds)
    Heard,        // heard again after Silent
};

// One call event of the agent.
struct CallEvent {
    CallEventType type = CallEventType::Closed;
    std::string id;  // the agent's id of the call
    bool outgoing = true;
    std::string peerUri;
    std::string param;  // for Closed and Failed the reason ("486 Busy Here")
    // Closed or Failed because the far end would not encrypt the media.
    bool encryptionRefused = false;
};

enum class CallAction { Hangup, Answer, Hold, Resume, Digit };

class CallBackend {
public:
    virtual ~CallBackend() = default;
    // Gets the agent's id of the new call, or an error text, or neither
    // when the agent placed the call but did not tell its id (its events
    // then tell it by the dialled address). Never called before Dial returns.
    using Placed = std::function<void(const std::string& id, const std::string& error)>;
    // Gets an empty text on success, else what went wrong. Never called
    // before Act returns.
    using Done = std::function<void(const std::string& error)>;

    virtual void Dial(const std::string& uri, Placed placed) = 0;
    // `digit` only for CallAction::Digit.
    virtual void Act(const std::string& id, CallAction action, char digit, Done done) = 0;
};

}  // namespace tolvane::phone
