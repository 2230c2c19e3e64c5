// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_call_status.h"

#include <algorithm>

namespace tolvane::phone {
namespace {

bool Ringing(std::string_view status) {
    return status == "UNPLACED" || status == "ROUTING" || status == "RINGING" || status == "EARLYMEDIA";
}

CallProgress Failed(int reason) { return {"FAILED", reason}; }

// An outgoing call that ended before it was answered, by the far end or
// the network; `reason` is the agent's close text.
CallProgress UnansweredEnd(std::string_view reason) {
    switch (SipCodeOf(reason)) {
        case 486:
        case 600:
            return {"BUSY"};
        case 603:
            return {"REFUSED"};
        case 404:
        case 410:
        case 484:
        case 604:
            return Failed(kFailureNoSuchUser);
        case 480:
            return Failed(kFailureUserOffline);
        case 408:
        case 502:
        case 503:
        case 504:
            return Failed(kFailureNoProxy);
        case 488:
        case 606:
            return Failed(kFailureNoCommonCodec);
        default:
            return Failed(kFailureMisc);  // "Local timeout" (no answer in the ring time) among them
    }
}

}  // namespace

int SipCodeOf(std::string_view reason) {
    if (reason.size() < 3 ||
        !std::all_of(reason.begin(), reason.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    if (reason.size() > 3 && reason[3] != ' ') return 0;
    const int code = (reason[0] - '0') * 100 + (reason[1] - '0') * 10 + (reason[2] - '0');
    return code >= 100 && code <= 699 ? code : 0;
}

bool FinalCallStatus(std::string_view status) {
    static constexpr std::string_view kFinal[] = {"FINISHED", "FAILED", "BUSY", "REFUSED", "CANCELLED", "MISSED"};
    return std::find(std::begin(kFinal), std::end(kFinal), status) != std::end(kFinal);
}

std::optional<CallProgress> StatusAfterEvent(CallEventType type, std::string_view param, const CallSide& call) {
    if (FinalCallStatus(call.status)) return std::nullopt;
    switch (type) {
        case CallEventType::Ringing:
            if (!call.outgoing || call.status == "RINGING") return std::nullopt;
            return CallProgress{"RINGING"};
        case CallEventType::EarlyMedia:
            if (!call.outgoing || call.status == "EARLYMEDIA") return std::nullopt;
            return CallProgress{"EARLYMEDIA"};
        case CallEventType::LocalHold:
        case CallEventType::RemoteHold: {
            const char* held = type == CallEventType::LocalHold ? "ONHOLD" : "REMOTEHOLD";
            if (call.status == held || Ringing(call.status)) return std::nullopt;
            return CallProgress{held};
        }
        case CallEventType::Established:
            if (call.status == "INPROGRESS") return std::nullopt;
            return CallProgress{"INPROGRESS"};
        case CallEventType::Closed:
            break;
        case CallEventType::Incoming:
        case CallEventType::Dtmf:
            return std::nullopt;
    }

    if (!call.outgoing && call.status == "RINGING") return CallProgress{call.hangupAsked ? "REFUSED" : "MISSED"};
    if (call.outgoing && Ringing(call.status))
        return call.hangupAsked ? CallProgress{"CANCELLED"} : UnansweredEnd(param);
    // A call that was answered ends, whoever ended it.
    return CallProgress{"FINISHED"};
}

}  // namespace tolvane::phone
