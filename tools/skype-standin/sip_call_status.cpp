// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_call_status.h"

#include <algorithm>
#include <utility>

namespace tolvane::phone {
namespace {

// Statuses of a call that has not been answered yet. StatusAfterEvent ignores hold events while a
// call is in one of these, and it treats a close from one of these as an unanswered end rather
// than FINISHED.
bool Ringing(std::string_view status) {
    return status == "UNPLACED" || status == "ROUTING" || status == "RINGING" || status == "EARLYMEDIA";
}

// FAILED always carries a FAILUREREASON, so every failure goes through here with a reason.
CallProgress Failed(int reason) { return {"FAILED", reason}; }

// An outgoing call that ended before it was answered, by the far end or
// the network; `reason` is the agent's close text.
CallProgress UnansweredEnd(std::string_view reason) {
    // A close text that does not start with a code gives 0 and lands in default. For example, "486
    // Busy Here" gives 486, which is BUSY, and "603 Decline" gives REFUSED.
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

// The reason phrases of RFC 3261 (and RFC 3265, 4412, 5393) for the final
// answers a call may end on.
std::string_view StandardPhrase(int code) {
    // A linear search over a small table, so the order of its entries does not matter. A code that
    // is not listed gets an empty view, which CloseReason replaces with a word for the code's
    // class.
    static const std::pair<int, std::string_view> kPhrases[] = {{300, "Multiple Choices"},
                                                                {301, "Moved Permanently"},
                                                                {302, "Moved Temporarily"},
                                                                {305, "Use Proxy"},
                                                                {380, "Alternative Service"},
                                                                {400, "Bad Request"},
                                                                {401, "Unauthorized"},
                                                                {402, "Payment Required"},
                                                                {403, "Forbidden"},
                                                                {404, "Not Found"},
                                                                {405, "Method Not Allowed"},
                                                                {406, "Not Acceptable"},
                                                                {407, "Proxy Authentication Required"},
                                                                {408, "Request Timeout"},
                                                                {410, "Gone"},
                                                                {413, "Request Entity Too Large"},
                                                                {414, "Request-URI Too Long"},
                                                                {415, "Unsupported Media Type"},
                                                                {416, "Unsupported URI Scheme"},
                                                                {420, "Bad Extension"},
                                                                {421, "Extension Required"},
                                                                {423, "Interval Too Brief"},
                                                                {480, "Temporarily Unavailable"},
                                                                {481, "Call/Transaction Does Not Exist"},
                                                                {482, "Loop Detected"},
                                                                {483, "Too Many Hops"},
                                                                {484, "Address Incomplete"},
                                                                {485, "Ambiguous"},
                                                                {486, "Busy Here"},
                                                                {487, "Request Terminated"},
                                                                {488, "Not Acceptable Here"},
                                                                {491, "Request Pending"},
                                                                {493, "Undecipherable"},
                                                                {500, "Server Internal Error"},
                                                                {501, "Not Implemented"},
                                                                {502, "Bad Gateway"},
                                                                {503, "Service Unavailable"},
                                                                {504, "Server Time-out"},
                                                                {505, "Version Not Supported"},
                                                                {513, "Message Too Large"},
                                                                {600, "Busy Everywhere"},
                                                                {603, "Decline"},
                                                                {604, "Does Not Exist Anywhere"},
                                                                {606, "Not Acceptable"}};
    for (const auto& [known, phrase] : kPhrases)
        if (known == code) return phrase;
    return {};
}

}  // namespace

// Only 300 to 699 count as a final answer that can be written with its code. Any other code, 0
// included, falls back to the agent's message. For example, (486, "", "x") gives "486 Busy Here",
// (499, "", "x") gives "499 Refused", (699, "", "") gives "699 Refused Everywhere", and (0, "",
// "") gives "call ended".
std::string CloseReason(int code, std::string_view phrase, std::string_view message) {
    if (code >= 300 && code <= 699) {
        // A phrase the answer itself carried wins over the standard phrase.
        std::string_view words = phrase.empty() ? StandardPhrase(code) : phrase;
        if (words.empty())
            words = code < 400   ? "Redirected"
                    : code < 500 ? "Refused"
                    : code < 600 ? "Server Failure"
                                 : "Refused Everywhere";
        return std::to_string(code) + " " + std::string(words);
    }
    return message.empty() ? std::string("call ended") : std::string(message);
}

// The text must start with three digits, followed by either its end or a space. "486 Busy Here"
// gives 486, "486Busy" gives 0, and "099 x" gives 99, which is below 100 and so gives 0.
int SipCodeOf(std::string_view reason) {
    if (reason.size() < 3 ||
        !std::all_of(reason.begin(), reason.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    if (reason.size() > 3 && reason[3] != ' ') return 0;
    const int code = (reason[0] - '0') * 100 + (reason[1] - '0') * 10 + (reason[2] - '0');
    return code >= 100 && code <= 699 ? code : 0;
}

// Six statuses end a call. Once a call reaches one of them, StatusAfterEvent leaves it alone.
bool FinalCallStatus(std::string_view status) {
    static constexpr std::string_view kFinal[] = {"FINISHED", "FAILED", "BUSY", "REFUSED", "CANCELLED", "MISSED"};
    return std::find(std::begin(kFinal), std::end(kFinal), status) != std::end(kFinal);
}

std::optional<CallProgress> StatusAfterEvent(CallEventType type, std::string_view param, const CallSide& call) {
    // An event that arrives after the call ended never reopens it or changes how it ended.
    if (FinalCallStatus(call.status)) return std::nullopt;
    switch (type) {
        case CallEventType::Ringing:
            // Ringing and early media are shown only for calls we placed. A repeat of the same
            // event gives nothing, so no duplicate notification goes out.
            if (!call.outgoing || call.status == "RINGING") return std::nullopt;
            return CallProgress{"RINGING"};
        case CallEventType::EarlyMedia:
            if (!call.outgoing || call.status == "EARLYMEDIA") return std::nullopt;
            return CallProgress{"EARLYMEDIA"};
        case CallEventType::LocalHold:
        case CallEventType::RemoteHold: {
            const char* held = type == CallEventType::LocalHold ? "ONHOLD" : "REMOTEHOLD";
            // Hold before the answer is ignored, and so is a repeat of the same hold.
            if (call.status == held || Ringing(call.status)) return std::nullopt;
            return CallProgress{held};
        }
        case CallEventType::Established:
            if (call.status == "INPROGRESS") return std::nullopt;
            return CallProgress{"INPROGRESS"};
        case CallEventType::Failed:  // ended by a failure after the answer (media that could not be had)
            // This moves the call to FAILED whatever its current status. Only the connection-lost
            // text maps to reason 5, and anything else maps to 1.
            return Failed(param == kConnectionLost ? kFailureSessionTerminated : kFailureMisc);
        case CallEventType::Closed:
            // Closed breaks out of the switch to the end-of-call rules below.
            break;
        case CallEventType::Incoming:
        case CallEventType::Dtmf:
        case CallEventType::Silent:
        case CallEventType::Heard:
            return std::nullopt;
    }

    // For an incoming call still ringing, our own hang-up means we declined it (REFUSED).
    // Otherwise the caller gave up (MISSED).
    if (!call.outgoing && call.status == "RINGING") return CallProgress{call.hangupAsked ? "REFUSED" : "MISSED"};
    // For an outgoing call ended before the answer, our own hang-up gives CANCELLED. Otherwise the
    // outcome is read from the close text's SIP code.
    if (call.outgoing && Ringing(call.status))
        return call.hangupAsked ? CallProgress{"CANCELLED"} : UnansweredEnd(param);
    // A call that was answered ends, whoever ended it.
    return CallProgress{"FINISHED"};
}

}  // namespace tolvane::phone
