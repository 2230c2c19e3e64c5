// SPDX-License-Identifier: GPL-3.0-or-later
// Calls in the audit trail: placed, answered once, ended once, each with the
// name dialled.
#include "app/call_audit.h"

#include "tests/support/audit_recorder.h"

#include <gtest/gtest.h>

using tolvane::CallAudit;
using tolvane::audit::EventKind;
using tolvane::testing::AuditRecorder;
using namespace tolvane::skype;

namespace {

TEST(CallAudit, PlacedAnsweredEndedWithTheNameDialled) {
    AuditRecorder audit;
    CallAudit calls(&audit);
    calls.dialled("echo123");
    calls.callInfo(7, cpStatus, "ROUTING");
    calls.callInfo(7, cpStatus, "RINGING");
    calls.callInfo(7, cpStatus, "INPROGRESS");
    calls.callInfo(7, cpStatus, "ONHOLD");
    calls.callInfo(7, cpStatus, "INPROGRESS");
    calls.callInfo(7, cpStatus, "FINISHED");
    calls.callInfo(7, cpStatus, "FINISHED");  // a late repeat

    calls.dialled("nobody.here");
    calls.callInfo(8, cpStatus, "ROUTING");
    calls.callInfo(8, cpStatus, "FAILED");

    const auto e = audit.now();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].kind, EventKind::callPlaced);
    EXPECT_EQ(e[0].name, "echo123");
    EXPECT_EQ(e[1].kind, EventKind::callAnswered);
    EXPECT_EQ(e[1].name, "echo123");
    EXPECT_EQ(e[2].kind, EventKind::callEnded);
    EXPECT_EQ(e[2].name, "echo123");
    EXPECT_EQ(e[2].reason, "FINISHED");
    EXPECT_EQ(e[3].kind, EventKind::callPlaced);
    EXPECT_EQ(e[4].kind, EventKind::callEnded);
    EXPECT_EQ(e[4].name, "nobody.here");
    EXPECT_EQ(e[4].reason, "FAILED");
}

TEST(CallAudit, ACallNotDialledHereIsNamedByItsPartner) {
    AuditRecorder audit;
    CallAudit calls(&audit);
    calls.callInfo(9, cpPartnerHandle, "caller.one");
    calls.callInfo(9, cpStatus, "INPROGRESS");
    calls.callInfo(9, cpStatus, "MISSED");
    const auto e = audit.now();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].kind, EventKind::callAnswered);
    EXPECT_EQ(e[0].name, "caller.one");
    EXPECT_EQ(e[1].kind, EventKind::callEnded);
}

}  // namespace
