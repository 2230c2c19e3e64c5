// SPDX-License-Identifier: GPL-3.0-or-later
// Calls in the audit trail: placed, answered once, ended once, each with the
// name dialled.
#include "app/call_audit.h"

#include "tests/support/audit_recorder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using tolvane::CallAudit;
using tolvane::audit::EventKind;
using tolvane::testing::AuditRecorder;
using namespace tolvane::skype;

namespace {

// The audit numbers calls itself, 1 then 2, whatever numbers the phone gives them (7 and 8 here).
TEST(CallAudit, PlacedAnsweredEndedWithTheNameDialled) {
    AuditRecorder audit;
    CallAudit calls(&audit);
    calls.dialled("echo123");
    calls.callInfo(7, cpStatus, "ROUTING");
    calls.callInfo(7, cpStatus, "RINGING");
    calls.callInfo(7, cpStatus, "INPROGRESS");
    // Hold and a resumed INPROGRESS add nothing: the call is answered only once.
    calls.callInfo(7, cpStatus, "ONHOLD");
    calls.callInfo(7, cpStatus, "INPROGRESS");
    calls.callInfo(7, cpStatus, "FINISHED");
    // The repeated FINISHED must not add a second end.
    calls.callInfo(7, cpStatus, "FINISHED");  // a late repeat

    calls.dialled("nobody.here");
    calls.callInfo(8, cpStatus, "ROUTING");
    // A call that fails before INPROGRESS is ended with FAILED and never recorded as answered.
    calls.callInfo(8, cpStatus, "FAILED");

    const auto e = audit.now();
    // Five events: placed, answered and ended for echo123, then placed and ended for nobody.here.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].kind, EventKind::callPlaced);
    EXPECT_EQ(e[0].name, "echo123");
    EXPECT_EQ(e[1].kind, EventKind::callAnswered);
    EXPECT_EQ(e[1].name, "echo123");
    EXPECT_EQ(e[2].kind, EventKind::callEnded);
    EXPECT_EQ(e[2].name, "echo123");
    EXPECT_EQ(e[2].status, "FINISHED");
    EXPECT_EQ(e[3].kind, EventKind::callPlaced);
    EXPECT_EQ(e[4].kind, EventKind::callEnded);
    EXPECT_EQ(e[4].name, "nobody.here");
    EXPECT_EQ(e[4].status, "FAILED");
    // Each record names its call.
    for (int i : {0, 1, 2}) EXPECT_EQ(e[i].callNumber, 1u);
    for (int i : {3, 4}) EXPECT_EQ(e[i].callNumber, 2u);
}

// The phone dies during a call and comes back numbering its calls from 1
// again: the old call ends where it stopped, the new one is whole.
TEST(CallAudit, CallsSurviveARestartOfThePhone) {
    AuditRecorder audit;
    CallAudit calls(&audit);
    calls.dialled("doctor");
    calls.callInfo(1, cpStatus, "ROUTING");
    calls.callInfo(1, cpStatus, "INPROGRESS");
    // Call 2 follows no dial, and its name comes from the partner handle; the expected records
    // show it as the second call, ending MISSED.
    calls.callInfo(2, cpPartnerHandle, "nurse");
    calls.callInfo(2, cpStatus, "RINGING");
    // The phone going away ends each open call with this reason: the answered one as FAILED, the
    // ringing one as MISSED.
    calls.clientGone("the phone program stopped");

    calls.dialled("doctor");
    // The restarted phone uses id 1 again, yet the audit goes on counting from 3.
    calls.callInfo(1, cpStatus, "ROUTING");
    calls.callInfo(1, cpStatus, "INPROGRESS");
    calls.callInfo(1, cpStatus, "FINISHED");

    const auto e = audit.now();
    ASSERT_EQ(e.size(), 7u);
    const struct {
        EventKind kind;
        const char* name;
        std::uint64_t call;
        const char* status;
        const char* reason;
    } want[] = {
        {EventKind::callPlaced, "doctor", 1, "", ""},
        {EventKind::callAnswered, "doctor", 1, "", ""},
        {EventKind::callEnded, "doctor", 1, "FAILED", "the phone program stopped"},
        {EventKind::callEnded, "nurse", 2, "MISSED", "the phone program stopped"},
        {EventKind::callPlaced, "doctor", 3, "", ""},
        {EventKind::callAnswered, "doctor", 3, "", ""},
        {EventKind::callEnded, "doctor", 3, "FINISHED", ""},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].kind, want[i].kind);
        EXPECT_EQ(e[i].name, want[i].name);
        EXPECT_EQ(e[i].callNumber, want[i].call);
        EXPECT_EQ(e[i].status, want[i].status);
        EXPECT_EQ(e[i].reason, want[i].reason);
    }
}

// A dial that reached no call is recorded as such, with the reason.
TEST(CallAudit, DialsNotPlaced) {
    AuditRecorder audit;
    CallAudit calls(&audit);
    calls.notPlaced("doctor", "not attached");
    calls.dialled("bad name");
    // The phone's error answers the pending dial of "bad name" and becomes its reason.
    calls.clientError("Invalid handle");
    // Failed in the phone before it left: its reason, or the line that is down.
    calls.dialled("doctor");
    calls.callInfo(4, cpStatus, "UNPLACED");
    // Failure reason "1" must read as "an unknown fault" in the record.
    calls.callInfo(4, cpFailureReason, "1");
    calls.callInfo(4, cpStatus, "FAILED");
    // With the line down, a FAILED with no failure reason is put down to the missing registration.
    calls.lineDown(true);
    calls.dialled("doctor");
    calls.callInfo(5, cpStatus, "UNPLACED");
    calls.callInfo(5, cpStatus, "FAILED");
    calls.lineDown(false);
    calls.dialled("doctor");
    // Call 6 stays UNPLACED and "nurse" is still waiting when the phone goes; per the expected
    // order, the waiting dial is recorded before the open call.
    calls.callInfo(6, cpStatus, "UNPLACED");
    calls.dialled("nurse");
    calls.clientGone("the phone program stopped");
    // After clientGone nothing waits for an answer, so this error adds no seventh record.
    calls.clientError("late");  // nothing waits any more

    const auto e = audit.now();
    const std::vector<std::pair<std::string, std::string>> want{
        {"doctor", "not attached"},
        {"bad name", "Invalid handle"},
        {"doctor", "an unknown fault"},
        {"doctor", "not registered with the telephone provider"},
        {"nurse", "the phone program stopped"},
        {"doctor", "the phone program stopped"},
    };
    ASSERT_EQ(e.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].kind, EventKind::callNotPlaced);
        EXPECT_EQ(e[i].name, want[i].first);
        EXPECT_EQ(e[i].reason, want[i].second);
    }
}

}  // namespace
