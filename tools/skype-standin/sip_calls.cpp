// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_calls.h"

#include "skype/call_media_notice.h"
#include "tools/skype-standin/api_errors.h"
#include "tools/skype-standin/sip_call_status.h"
#include "tools/skype-standin/sip_line_cause.h"

#include <algorithm>
#include <charconv>

namespace tolvane::phone {
namespace {

// How many early events are kept for calls still being dialled.
constexpr std::size_t kMaxEarlyEvents = 64;

// CallText(7, "STATUS", "RINGING") gives "CALL 7 STATUS RINGING".
std::string CallText(int id, std::string_view property, std::string_view value) {
    return "CALL " + std::to_string(id) + " " + std::string(property) + " " + std::string(value);
}

bool Live(const StandinCall& call) { return !FinalCallStatus(call.status); }

}  // namespace

// The directory and backend are held by reference, so both must outlive this object.
SipCalls::SipCalls(StandinDirectory& directory, CallBackend& backend, SipHostPort domain, Notify notify, Notice notice,
                   Clock clock)
    : directory_(directory),
      backend_(backend),
      domain_(std::move(domain)),
      notify_(std::move(notify)),
      notice_(std::move(notice)),
      clock_(std::move(clock)) {}

// The reply list always starts with STATUS UNPLACED. When the call cannot be placed, the failure
// is added to the same list rather than notified. Otherwise Dial's result arrives later through
// the callback, which looks the call up again by id.
std::vector<std::string> SipCalls::Place(StandinCall& call) {
    const int id = call.id;
    std::vector<std::string> replies{CallText(id, "STATUS", "UNPLACED")};
    // This sets the status directly rather than through Progress, because no link exists yet and
    // the replies are returned, not notified.
    auto failNow = [&](int reason, const std::string& why) {
        notice_("call " + std::to_string(id) + " to " + call.partnerHandle + " failed: " + why);
        call.status = "FAILED";
        call.failureReason = std::to_string(reason);
        call.endedAt = clock_();
        replies.push_back(CallText(id, "FAILUREREASON", call.failureReason));
        replies.push_back(CallText(id, "STATUS", "FAILED"));
        return replies;
    };
    const SipTarget target = SipTargetUri(call.partnerHandle, domain_);
    // An empty URI means the handle gives no SIP target. The reason only goes to the transcript.
    if (target.uri.empty()) return failNow(kFailureNoSuchUser, target.reason);
    if (down_) return failNow(kFailureMisc, "SIP calls are not available");

    // The link is created before Dial, with no agent id. While it stays that way, OnEvent holds
    // early outgoing events in early_ instead of dropping them.
    links_[id] = {};
    links_[id].uri = target.uri;
    notice_("call " + std::to_string(id) + ": dialling " + target.uri);
    backend_.Dial(target.uri, [this, id](const std::string& agentId, const std::string& error) {
        StandinCall* placed = directory_.FindCall(id);
        // The call may have been removed, or ended (for example by OnBackendDown), before the dial
        // came back.
        if (!placed || !Live(*placed)) return;
        if (!error.empty()) {
            notice_("call " + std::to_string(id) + " not placed: " + error);
            Progress(*placed, "FAILED", kFailureMisc);
            return;
        }
        // No error but no id either: the call is matched by its dialled URI, first against events
        // already held, then against later events in OnEvent.
        if (agentId.empty()) return LearnIdFromEvents(id);
        LinkAgent(id, agentId);
    });
    return replies;
}

// Held events are checked oldest first. An id already linked to another call is skipped, so two
// dials to the same URI do not share an agent call.
void SipCalls::LearnIdFromEvents(int callId) {
    links_[callId].idUnknown = true;
    const std::string uri = links_[callId].uri;
    for (const auto& event : early_)
        if (event.outgoing && event.peerUri == uri && !byAgentId_.contains(event.id))
            return LinkAgent(callId, event.id);
}

// Links the agent's id to our call and moves UNPLACED to ROUTING. It then replays the held events
// of that id in order, and sends a hang-up that was asked for while the id was still unknown.
void SipCalls::LinkAgent(int callId, const std::string& agentId) {
    auto& link = links_[callId];
    link.agentId = agentId;
    link.idUnknown = false;
    byAgentId_[agentId] = callId;
    if (StandinCall* call = directory_.FindCall(callId); call && call->status == "UNPLACED")
        Progress(*call, "ROUTING", 0);
    // What happened to the call while we did not know its id.
    std::deque<CallEvent> early;
    // The held events are swapped out first, because OnEvent may append to early_ during the
    // replay. Events of other calls go back in their original order.
    early.swap(early_);
    for (auto& event : early) {
        if (event.id == agentId)
            OnEvent(event);
        else
            early_.push_back(std::move(event));
    }
    if (link.hangupAsked) Hangup(callId);
}

// Setting the same status again does nothing. answeredAt is set only once. A final status unlinks
// the call and remembers its agent id in ended_, so late events are dropped. A reason of 0 becomes
// 1, and FAILUREREASON is sent before STATUS.
void SipCalls::Progress(StandinCall& call, const std::string& status, int failureReason) {
    if (call.status == status) return;
    call.status = status;
    if (status == "INPROGRESS" && call.answeredAt == 0) call.answeredAt = clock_();
    if (FinalCallStatus(status)) {
        call.endedAt = clock_();
        if (auto link = links_.find(call.id); link != links_.end()) {
            if (!link->second.agentId.empty()) ended_.insert(link->second.agentId);
            byAgentId_.erase(link->second.agentId);
            links_.erase(link);
        }
    }
    if (status == "FAILED") {
        call.failureReason = std::to_string(failureReason ? failureReason : kFailureMisc);
        notify_(CallText(call.id, "FAILUREREASON", call.failureReason));
    }
    notify_(CallText(call.id, "STATUS", status));
}

// This returns null when the agent id is not linked, or when the directory no longer has the call.
StandinCall* SipCalls::CallOf(const std::string& agentId) {
    const auto it = byAgentId_.find(agentId);
    return it == byAgentId_.end() ? nullptr : directory_.FindCall(it->second);
}

void SipCalls::OnEvent(const CallEvent& event) {
    if (event.type == CallEventType::Incoming) {
        // An incoming call is taken only while the backend is up, and only if its id is neither
        // linked already nor of an ended call.
        if (!down_ && !CallOf(event.id) && !ended_.contains(event.id)) IncomingCall(event);
        return;
    }
    if (event.id.empty() || ended_.contains(event.id)) return;
    StandinCall* call = CallOf(event.id);
    if (!call && event.outgoing) {
        // The oldest call to this address whose id the dial did not tell.
        for (auto& [id, link] : links_)
            if (link.idUnknown && link.uri == event.peerUri) {
                LinkAgent(id, event.id);
                call = CallOf(event.id);
                break;
            }
    }
    if (!call) {
        // A call we dialled whose id the dial has not brought back yet.
        const bool dialling = event.outgoing && std::any_of(links_.begin(), links_.end(), [](const auto& entry) {
                                  return entry.second.agentId.empty();
                              });
        if (dialling && early_.size() < kMaxEarlyEvents) early_.push_back(event);
        return;
    }
    if (event.type == CallEventType::Closed || event.type == CallEventType::Failed) {
        notice_("call " + std::to_string(call->id) + " ended: " + event.param);
        // FAILUREREASON has no word for it; told before the status.
        if (event.encryptionRefused) notify_(CauseText("CALL", std::to_string(call->id) + " ENCRYPTION_REFUSED"));
    }
    if (event.type == CallEventType::Dtmf)
        notice_("call " + std::to_string(call->id) + ": the far end sent DTMF " + event.param);
    // Silence and its return never change the call status.
    if (event.type == CallEventType::Silent || event.type == CallEventType::Heard) return MediaChanged(*call, event);
    // Said before the failure, so that a program knows why as the call fails.
    if (event.type == CallEventType::Failed && event.param == kConnectionLost && Live(*call))
        notify_(skype::FormatCallMediaNotice({call->id, skype::CallMedia::Lost}));
    // Whether the call is outgoing is read from its type prefix, for example "OUTGOING_P2P".
    const CallSide side{call->type.starts_with("OUTGOING"), call->status, links_[call->id].hangupAsked};
    if (const auto progress = StatusAfterEvent(event.type, event.param, side))
        Progress(*call, progress->status, progress->failureReason);
}

void SipCalls::MediaChanged(StandinCall& call, const CallEvent& event) {
    if (!Live(call)) return;
    const std::string which = "call " + std::to_string(call.id);
    if (event.type == CallEventType::Heard) {
        notice_(which + ": the far end is heard again");
        notify_(skype::FormatCallMediaNotice({call.id, skype::CallMedia::Flowing}));
        return;
    }
    int seconds = 0;
    // A param that does not start with a number leaves seconds at 0. For example, "12" gives 12,
    // while "" gives 0 in the transcript and 1 in the notification.
    std::from_chars(event.param.data(), event.param.data() + event.param.size(), seconds);
    notice_(which + ": nothing heard from the far end for " + std::to_string(seconds) + " s");
    notify_(skype::FormatCallMediaNotice({call.id, skype::CallMedia::Silent, std::max(seconds, 1)}));
}

// A handle starting with '+' is a phone number and is kept as the PSTN number. The link has no
// URI, so LearnIdFromEvents never matches it. seen stays false until SetStatus answers the call.
void SipCalls::IncomingCall(const CallEvent& event) {
    const std::string handle = HandleFromSipUri(event.peerUri);
    StandinCall& call = directory_.AddCall(handle, clock_());
    call.type = handle.starts_with('+') ? "INCOMING_PSTN" : "INCOMING_P2P";
    call.pstnNumber = handle.starts_with('+') ? handle : std::string{};
    call.seen = false;
    links_[call.id].agentId = event.id;
    byAgentId_[event.id] = call.id;
    notice_("call " + std::to_string(call.id) + ": incoming from " + event.peerUri);
    Progress(call, "RINGING", 0);
}

void SipCalls::OnBackendDown(const std::string& why) {
    if (down_) return;
    down_ = true;
    notice_("SIP calls stopped: " + why);
    // The loop runs over a copy, because Progress erases entries from links_ while the loop walks
    // them.
    const auto links = links_;
    for (const auto& [id, link] : links)
        if (StandinCall* call = directory_.FindCall(id); call && Live(*call)) Progress(*call, "FAILED", kFailureMisc);
    // ended_ is kept, so late events of calls that ended before the backend went down are still
    // dropped.
    links_.clear();
    byAgentId_.clear();
    early_.clear();
}

// None of these replies carries the new status. Hang-up and answer show up through the agent's
// later events. Hold and resume are set through Progress once the agent reports success. A failure
// comes as a late ERROR through notify_.
std::vector<std::string> SipCalls::SetStatus(StandinCall& call, std::string_view value) {
    const bool outgoing = call.type.starts_with("OUTGOING");
    if (value == "FINISHED") {
        if (!Live(call)) return {ErrorReply(kCannotHangup)};
        if (down_ || !links_.contains(call.id)) return {ErrorReply(kCannotHangup)};
        Hangup(call.id);
        return {};
    }
    if (value == "ONHOLD") {
        if (call.status != "INPROGRESS" || !links_.contains(call.id)) return {ErrorReply(kCannotHold)};
        Act(call.id, CallAction::Hold, 0, [this](StandinCall& held, const std::string& error) {
            if (!error.empty()) return notify_(ErrorReply(kCannotHold));
            Progress(held, "ONHOLD", 0);
        });
        return {};
    }
    if (value == "INPROGRESS") {
        if (!links_.contains(call.id)) return {ErrorReply(kCannotResume)};
        if (!outgoing && call.status == "RINGING") {
            call.seen = true;
            Act(call.id, CallAction::Answer, 0, [this](StandinCall&, const std::string& error) {
                if (!error.empty()) notify_(ErrorReply(kCannotResume));
            });
            return {};
        }
        // LOCALHOLD is also accepted here, although Progress in this file only ever sets ONHOLD.
        if (call.status != "ONHOLD" && call.status != "LOCALHOLD") return {ErrorReply(kCannotResume)};
        Act(call.id, CallAction::Resume, 0, [this](StandinCall& resumed, const std::string& error) {
            if (!error.empty()) return notify_(ErrorReply(kCannotResume));
            Progress(resumed, "INPROGRESS", 0);
        });
        return {};
    }
    return {ErrorReply(kDisallowedCallProp)};
}

std::vector<std::string> SipCalls::SendDigit(StandinCall& call, char digit) {
    // DTMF is echoed as a CALL DTMF notification only after the agent confirms it was sent.
    if (call.status != "INPROGRESS" || !links_.contains(call.id)) return {ErrorReply(kDisallowedCallProp)};
    Act(call.id, CallAction::Digit, digit, [this, digit](StandinCall& sent, const std::string& error) {
        if (!error.empty()) return notify_(ErrorReply(kDisallowedCallProp));
        notify_(CallText(sent.id, "DTMF", std::string(1, digit)));
    });
    return {};
}

// Marking hangupAsked makes StatusAfterEvent report CANCELLED or REFUSED rather than BUSY, MISSED
// or a failure. Without an agent id, LinkAgent sends the hang-up later.
void SipCalls::Hangup(int callId) {
    auto& link = links_[callId];
    link.hangupAsked = true;
    if (link.agentId.empty()) return;  // goes out once the dial has brought the call's id
    Act(callId, CallAction::Hangup, 0, [this, callId](StandinCall&, const std::string& error) {
        if (!error.empty()) notice_("call " + std::to_string(callId) + ": hang-up failed: " + error);
    });
}

// Without a linked agent id nothing is sent and done is never called. When the result comes back,
// done runs only if the call still exists and is live.
void SipCalls::Act(int callId, CallAction action, char digit,
                   std::function<void(StandinCall&, const std::string&)> done) {
    const auto link = links_.find(callId);
    if (link == links_.end() || link->second.agentId.empty()) return;
    backend_.Act(link->second.agentId, action, digit, [this, callId, done = std::move(done)](const std::string& error) {
        if (StandinCall* call = directory_.FindCall(callId); call && Live(*call)) done(*call, error);
    });
}

}  // namespace tolvane::phone
