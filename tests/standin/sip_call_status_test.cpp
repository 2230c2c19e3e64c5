// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_call_status.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tolvane::phone {
namespace {

// Checks how call events map to the status text reported for a call, using a table of cases run
// through one parameterized test. Each Step holds an event and its text parameter, the call's
// direction, the status before the event, whether we asked to hang up, and the expected result.
// kNone is expected wherever no new status should be reported. The Outgoing and Incoming suites
// feed their tables to StatusAfterEvent. Two plain tests cover SipCodeOf, which takes the code
// from a close reason, and CloseReason, which builds that reason text.
struct Step {
    CallEventType event;
    const char* param;
    bool outgoing;
    const char* before;
    bool hangupAsked;
    std::optional<CallProgress> after;
};

// gtest finds this overload by argument-dependent lookup and uses it to name a failing parameter;
// the event is printed as its integer value.
void PrintTo(const Step& s, std::ostream* os) {
    *os << (s.outgoing ? "outgoing " : "incoming ") << s.before << " + event " << static_cast<int>(s.event) << " "
        << s.param << (s.hangupAsked ? " (we hung up)" : "");
}

class CallStatusMapping : public ::testing::TestWithParam<Step> {};

TEST_P(CallStatusMapping, EventMovesTheCall) {
    const Step& s = GetParam();
    // The three Step fields that describe the call before the event become the CallSide; the event
    // and its parameter are passed separately.
    EXPECT_EQ(StatusAfterEvent(s.event, s.param, CallSide{s.outgoing, s.before, s.hangupAsked}), s.after);
}

const auto kNone = std::nullopt;
// The reason defaults to 0, so every expected status except FAILED carries reason 0.
CallProgress To(const char* status, int reason = 0) { return CallProgress{status, reason}; }

// Repeating an event the status already reflects gives kNone. On Closed, codes 486 and 600 give
// BUSY, 603 gives REFUSED, and other codes give FAILED with a matching reason. Text with no code
// gives kFailureMisc, and so does "4860 odd", because SipCodeOf rejects it. A close after our own
// hangup is CANCELLED before answer and FINISHED after it. Events on a status that has already
// ended give kNone, and Silent, Heard and Dtmf never move the call here.
INSTANTIATE_TEST_SUITE_P(
    Outgoing, CallStatusMapping,
    ::testing::Values(
        Step{CallEventType::Ringing, "", true, "ROUTING", false, To("RINGING")},
        Step{CallEventType::Ringing, "", true, "RINGING", false, kNone},
        Step{CallEventType::EarlyMedia, "", true, "ROUTING", false, To("EARLYMEDIA")},
        Step{CallEventType::Ringing, "", true, "EARLYMEDIA", false, To("RINGING")},
        Step{CallEventType::Established, "", true, "RINGING", false, To("INPROGRESS")},
        Step{CallEventType::Established, "", true, "INPROGRESS", false, kNone},
        // Held by us or by the far end, and back.
        Step{CallEventType::LocalHold, "", true, "INPROGRESS", false, To("ONHOLD")},
        Step{CallEventType::LocalHold, "", true, "ONHOLD", false, kNone},
        Step{CallEventType::RemoteHold, "", true, "INPROGRESS", false, To("REMOTEHOLD")},
        Step{CallEventType::RemoteHold, "", true, "RINGING", false, kNone},
        Step{CallEventType::Established, "", true, "REMOTEHOLD", false, To("INPROGRESS")},
        Step{CallEventType::Established, "", true, "ONHOLD", false, To("INPROGRESS")},
        Step{CallEventType::Closed, "", true, "REMOTEHOLD", false, To("FINISHED")},
        Step{CallEventType::Closed, "486 Busy Here", true, "ROUTING", false, To("BUSY")},
        Step{CallEventType::Closed, "600 Busy Everywhere", true, "RINGING", false, To("BUSY")},
        Step{CallEventType::Closed, "603 Decline", true, "RINGING", false, To("REFUSED")},
        Step{CallEventType::Closed, "404 Not Found", true, "ROUTING", false, To("FAILED", kFailureNoSuchUser)},
        Step{CallEventType::Closed, "480 Temporarily Unavailable", true, "ROUTING", false,
             To("FAILED", kFailureUserOffline)},
        Step{CallEventType::Closed, "503 Service Unavailable", true, "ROUTING", false, To("FAILED", kFailureNoProxy)},
        Step{CallEventType::Closed, "488 Not Acceptable Here", true, "ROUTING", false,
             To("FAILED", kFailureNoCommonCodec)},
        Step{CallEventType::Closed, "Local timeout", true, "RINGING", false, To("FAILED", kFailureMisc)},
        Step{CallEventType::Closed, "Connection refused", true, "ROUTING", false, To("FAILED", kFailureMisc)},
        Step{CallEventType::Closed, "4860 odd", true, "ROUTING", false, To("FAILED", kFailureMisc)},
        Step{CallEventType::Closed, "Connection reset by user", true, "RINGING", true, To("CANCELLED")},
        Step{CallEventType::Closed, "487 Request Terminated", true, "EARLYMEDIA", true, To("CANCELLED")},
        Step{CallEventType::Closed, "Connection reset by user", true, "INPROGRESS", true, To("FINISHED")},
        Step{CallEventType::Closed, "Connection reset by peer", true, "INPROGRESS", false, To("FINISHED")},
        Step{CallEventType::Closed, "end of file", true, "ONHOLD", false, To("FINISHED")},
        Step{CallEventType::Closed, "486 Busy Here", true, "FINISHED", false, kNone},
        // Answered, then ended for want of what the call needs: a failure.
        Step{CallEventType::Failed, "no encryption", true, "INPROGRESS", false, To("FAILED", kFailureMisc)},
        Step{CallEventType::Failed, "no encryption", true, "RINGING", true, To("FAILED", kFailureMisc)},
        Step{CallEventType::Failed, "no encryption", true, "FAILED", false, kNone},
        // Given up after a long silence: the session ended, not an unknown fault.
        Step{CallEventType::Failed, "the connection to the other side was lost", true, "INPROGRESS", false,
             To("FAILED", kFailureSessionTerminated)},
        Step{CallEventType::Silent, "5", true, "INPROGRESS", false, kNone},
        Step{CallEventType::Heard, "", true, "INPROGRESS", false, kNone},
        Step{CallEventType::Ringing, "", true, "CANCELLED", false, kNone},
        Step{CallEventType::Dtmf, "5", true, "INPROGRESS", false, kNone},
        Step{CallEventType::Dtmf, "5", true, "INPROGRESS", false, kNone}));

// An incoming call still ringing ignores Ringing and EarlyMedia. A close before answer is MISSED
// when the far end ends it and REFUSED when we hung up; once answered, it is FINISHED either way.
INSTANTIATE_TEST_SUITE_P(
    Incoming, CallStatusMapping,
    ::testing::Values(Step{CallEventType::Established, "", false, "RINGING", false, To("INPROGRESS")},
                      Step{CallEventType::Ringing, "", false, "RINGING", false, kNone},
                      Step{CallEventType::EarlyMedia, "", false, "RINGING", false, kNone},
                      Step{CallEventType::Closed, "Connection reset by peer", false, "RINGING", false, To("MISSED")},
                      Step{CallEventType::Closed, "Connection reset by user", false, "RINGING", true, To("REFUSED")},
                      Step{CallEventType::Closed, "Connection reset by peer", false, "INPROGRESS", false,
                           To("FINISHED")},
                      Step{CallEventType::Closed, "Connection reset by user", false, "ONHOLD", true, To("FINISHED")}));

// A code counts only as exactly three leading digits followed by the end or a non-digit, so "4860"
// and "48 x" give 0. Values outside the 1xx to 6xx range, such as 099 and 700, also give 0, as
// does text with no digits.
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

// A code with a phrase gives "code phrase", and the third argument is then ignored, as the 486
// case shows. With no phrase, a known code gets its standard words (603 Decline), and an unknown
// one such as 499 gets "Refused". Code 0 falls back to the third argument, and 200 gives "call
// ended".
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
