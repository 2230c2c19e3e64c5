// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What a SIP call's progress means in the API's call vocabulary: the status
// a call event of the SIP agent moves a call to, and the FAILUREREASON of a
// failure.

#include "tools/skype-standin/call_backend.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::phone {

// FAILUREREASON values, numbered as the Skype API numbers them.
inline constexpr int kFailureMisc = 1;
inline constexpr int kFailureNoSuchUser = 2;
inline constexpr int kFailureUserOffline = 3;
inline constexpr int kFailureNoProxy = 4;
inline constexpr int kFailureSessionTerminated = 5;
inline constexpr int kFailureNoCommonCodec = 6;

// Why a call whose far end fell silent for good was given up: the close
// reason of its Failed event.
inline constexpr std::string_view kConnectionLost = "the connection to the other side was lost";

struct CallProgress {
    std::string status;
    int failureReason = 0;  // set with FAILED only

    bool operator==(const CallProgress&) const = default;
};

struct CallSide {
    bool outgoing = true;
    std::string status;        // the API status the call has now
    bool hangupAsked = false;  // we asked the agent to end it
};

// The status after the agent's event `type` with its `param`; nothing when
// the event does not change the status.
std::optional<CallProgress> StatusAfterEvent(CallEventType type, std::string_view param, const CallSide& call);

// Whether a status is the end of a call.
bool FinalCallStatus(std::string_view status);

// The SIP status code at the start of a close reason ("486 Busy Here"), or 0.
int SipCodeOf(std::string_view reason);

// A call's close reason for the transcript, never without words: the final
// answer's code with its phrase (RFC 3261's when the answer had none), else
// the agent's own message, else "call ended".
std::string CloseReason(int code, std::string_view phrase, std::string_view message);

}  // namespace tolvane::phone
