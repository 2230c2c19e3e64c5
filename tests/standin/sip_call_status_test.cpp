// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_call_status.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tolvane::phone {
namespace {

struct Step {
    const char* event;
    const char* param;
    bool outgoing;
    const char* before;
    bool hangupAsked;
    std::optional<CallProgress> after;
};

void PrintTo(const Step& s, std::ostream* os) {
    *os << (s.outgoing ? "outgoing " : "incoming ") << s.before << " + " << s.event << " " << s.param
        << (s.hangupAsked ? " (we hung up)" : "");
}

class CallStatusMapping : public ::testing::TestWithParam<Step> {};

TEST_P(CallStatusMapping, EventMovesTheCall) {
    const Step& s = GetParam();
    EXPECT_EQ(StatusAfterEvent(s.event, s.param, CallSide{s.outgoing, s.before, s.hangupAsked}), s.after);
}

const auto kNone = std::nullopt;
CallProgress To(const char* status, int reason = 0) { return CallProgress{status, reason}; }

INSTANTIATE_TEST_SUITE_P(
    Outgoing, CallStatusMapping,
    ::testing::Values(
        Step{"CALL_RINGING", "", true, "ROUTING", false, To("RINGING")},
        Step{"CALL_RINGING", "", true, "RINGING", false, kNone},
        Step{"CALL_PROGRESS", "", true, "ROUTING", false, To("EARLYMEDIA")},
        Step{"CALL_RINGING", "", true, "EARLYMEDIA", false, To("RINGING")},
        Step{"CALL_ESTABLISHED", "", true, "RINGING", false, To("INPROGRESS")},
        Step{"CALL_ESTABLISHED", "", true, "INPROGRESS", false, kNone},
        // Held by us or by the far end, and back.
        Step{"CALL_LOCAL_HOLD", "", true, "INPROGRESS", false, To("ONHOLD")},
        Step{"CALL_LOCAL_HOLD", "", true, "ONHOLD", false, kNone},
        Step{"CALL_REMOTE_HOLD", "", true, "INPROGRESS", false, To("REMOTEHOLD")},
        Step{"CALL_REMOTE_HOLD", "", true, "RINGING", false, kNone},
        Step{"CALL_ESTABLISHED", "", true, "REMOTEHOLD", false, To("INPROGRESS")},
        Step{"CALL_ESTABLISHED", "", true, "ONHOLD", false, To("INPROGRESS")},
        Step{"CALL_CLOSED", "", true, "REMOTEHOLD", false, To("FINISHED")},
        Step{"CALL_CLOSED", "486 Busy Here", true, "ROUTING", false, To("BUSY")},
        Step{"CALL_CLOSED", "600 Busy Everywhere", true, "RINGING", false, To("BUSY")},
        Step{"CALL_CLOSED", "603 Decline", true, "RINGING", false, To("REFUSED")},
        Step{"CALL_CLOSED", "404 Not Found", true, "ROUTING", false, To("FAILED", kFailureNoSuchUser)},
        Step{"CALL_CLOSED", "480 Temporarily Unavailable", true, "ROUTING", false, To("FAILED", kFailureUserOffline)},
        Step{"CALL_CLOSED", "503 Service Unavailable", true, "ROUTING", false, To("FAILED", kFailureNoProxy)},
        Step{"CALL_CLOSED", "488 Not Acceptable Here", true, "ROUTING", false, To("FAILED", kFailureNoCommonCodec)},
        Step{"CALL_CLOSED", "Local timeout", true, "RINGING", false, To("FAILED", kFailureMisc)},
        Step{"CALL_CLOSED", "Connection refused", true, "ROUTING", false, To("FAILED", kFailureMisc)},
        Step{"CALL_CLOSED", "4860 odd", true, "ROUTING", false, To("FAILED", kFailureMisc)},
        Step{"CALL_CLOSED", "Connection reset by user", true, "RINGING", true, To("CANCELLED")},
        Step{"CALL_CLOSED", "487 Request Terminated", true, "EARLYMEDIA", true, To("CANCELLED")},
        Step{"CALL_CLOSED", "Connection reset by user", true, "INPROGRESS", true, To("FINISHED")},
        Step{"CALL_CLOSED", "Connection reset by peer", true, "INPROGRESS", false, To("FINISHED")},
        Step{"CALL_CLOSED", "end of file", true, "ONHOLD", false, To("FINISHED")},
        Step{"CALL_CLOSED", "486 Busy Here", true, "FINISHED", false, kNone},
        // Answered, then ended for want of what the call needs: a failure.
        Step{"CALL_FAILED", "no encryption", true, "INPROGRESS", false, To("FAILED", kFailureMisc)},
        Step{"CALL_FAILED", "no encryption", true, "RINGING", true, To("FAILED", kFailureMisc)},
        Step{"CALL_FAILED", "no encryption", true, "FAILED", false, kNone},
        Step{"CALL_RINGING", "", true, "CANCELLED", false, kNone},
        Step{"CALL_DTMF_START", "5", true, "INPROGRESS", false, kNone},
        Step{"CALL_REMOTE_SDP", "answer", true, "RINGING", false, kNone}));

INSTANTIATE_TEST_SUITE_P(
    Incoming, CallStatusMapping,
    ::testing::Values(Step{"CALL_ESTABLISHED", "", false, "RINGING", false, To("INPROGRESS")},
                      Step{"CALL_RINGING", "", false, "RINGING", false, kNone},
                      Step{"CALL_PROGRESS", "", false, "RINGING", false, kNone},
                      Step{"CALL_CLOSED", "Connection reset by peer", false, "RINGING", false, To("MISSED")},
                      Step{"CALL_CLOSED", "Connection reset by user", false, "RINGING", true, To("REFUSED")},
                      Step{"CALL_CLOSED", "Connection reset by peer", false, "INPROGRESS", false, To("FINISHED")},
                      Step{"CALL_CLOSED", "Connection reset by user", false, "ONHOLD", true, To("FINISHED")}));

TEST(CallStatus, SipCodeOfACloseReason) {
    EXPECT_EQ(SipCodeOf("486 Busy Here"), 486);
    EXPECT_EQ(SipCodeOf("603"), 603);
    EXPECT_EQ(SipCodeOf("099 x"), 0);
    EXPECT_EQ(SipCodeOf("700 x"), 0);
    EXPECT_EQ(SipCodeOf("48 x"), 0);
    EXPECT_EQ(SipCodeOf("4860"), 0);
    EXPECT_EQ(SipCodeOf("Local timeout"), 0);
    EXPECT_EQ(SipCodeOf(""), 0);
}

TEST(CallStatus, CloseReasonAlwaysHasWords) {
    EXPECT_EQ(CloseReason(603, "", ""), "603 Decline");
    EXPECT_EQ(CloseReason(486, "Busy Here", "Call declined"), "486 Busy Here");
    EXPECT_EQ(CloseReason(486, "Nobody home", ""), "486 Nobody home");
    EXPECT_EQ(CloseReason(499, "", ""), "499 Refused");
    EXPECT_EQ(CloseReason(0, "", "Call terminated"), "Call terminated");
    EXPECT_EQ(CloseReason(200, "OK", ""), "call ended");
}

}  // namespace
}  // namespace tolvane::phone
