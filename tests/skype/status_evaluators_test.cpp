// SPDX-License-Identifier: GPL-3.0-or-later
// Replies about the client and its user as a whole: events and their order,
// guards, defaults, permission reports, and the completion of a waiting
// blocking request (which suppresses the reply's event).

#include "tests/skype/reply_recorder.h"

#include <gtest/gtest.h>

using namespace tolvane::testing;

namespace {

// The expected log line for a user status word the protocol does not permit, as reported through
// OnNotSupportedError.
std::string UserStatusReport(const std::string& word, int protocol) {
    return NotSupported("Received Userstatus \"" + word + "\" should not have been reveived (Protocol " +
                        std::to_string(protocol) + ")");
}

struct StatusCase {
    int protocol;
    std::string reply;
    std::vector<std::string> events;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << "protocol " << c.protocol << ": " << c.reply; }

class StatusReplies : public ::testing::TestWithParam<StatusCase> {};

// Besides checking the events, this requires that a reply with no request waiting leaves the
// request slot idle.
TEST_P(StatusReplies, FireTheirEventsInOrder) {
    const auto& c = GetParam();
    ReplyRecorder bed(c.protocol);
    bed.Receive(c.reply);
    EXPECT_EQ(bed.log, c.events) << c.reply;
    EXPECT_TRUE(bed.SlotIdle());
}

// Status and state words are matched case-sensitively, and an unknown word maps to 0, as BUSY,
// online, SLEEPING and MUTE on show. A reply without its word fires nothing, except AUDIO_IN,
// which fires with the empty text. Single-word values such as the user handle, audio device,
// profile value and version keep only their first word, while NAME keeps the rest of the line,
// trailing blank included. A non-numeric or missing PROTOCOL number reads as 1.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusReplies,
    ::testing::Values(
        // USERSTATUS: guard, unknown word, permission report before the event.
        StatusCase{1, "USERSTATUS SKYPEME", {UserStatusReport("SKYPEME", 1), "UserStatus[8]"}},
        StatusCase{2, "USERSTATUS SKYPEME", {"UserStatus[8]"}}, StatusCase{4, "USERSTATUS ONLINE", {"UserStatus[1]"}},
        StatusCase{4, "USERSTATUS BUSY", {"UserStatus[0]"}}, StatusCase{4, "USERSTATUS online", {"UserStatus[0]"}},
        StatusCase{4, "USERSTATUS", {}},
        // Protocols outside 1-4 answer as the nearest of them; the message names the number.
        StatusCase{0, "USERSTATUS SKYPEME", {UserStatusReport("SKYPEME", 0), "UserStatus[8]"}},
        StatusCase{9, "USERSTATUS SKYPEME", {"UserStatus[8]"}}, StatusCase{4, "CONNSTATUS PAUSING", {"ConnStatus[2]"}},
        StatusCase{4, "CONNSTATUS SLEEPING", {"ConnStatus[0]"}}, StatusCase{4, "CONNSTATUS", {}},
        // ERROR: only positive codes are reported; the description keeps its inner blank.
        StatusCase{4, "ERROR 9 two words", {"Error[9][two words]"}}, StatusCase{4, "ERROR 9", {"Error[9][]"}},
        StatusCase{4, "ERROR +12 x", {"Error[12][x]"}}, StatusCase{4, "ERROR 0 none", {}},
        StatusCase{4, "ERROR -3 negative", {}}, StatusCase{4, "ERROR x9 not a number", {}},
        StatusCase{4, "ERROR 99999999999 too big", {}}, StatusCase{4, "ERROR", {}},
        StatusCase{4, "PROTOCOL 3", {"Protocol[3]"}}, StatusCase{4, "PROTOCOL three", {"Protocol[1]"}},
        StatusCase{4, "PROTOCOL", {"Protocol[1]"}}, StatusCase{4, "NAME  My App ", {"Name[My App ]"}},
        StatusCase{4, "PONG whatever", {"Pong[self]"}}, StatusCase{4, "CALLHISTORYCHANGED", {"CallHistoryChanged"}},
        StatusCase{4, "IMHISTORYCHANGED 1", {"IMHistoryChanged"}},
        StatusCase{4, "CURRENTUSERHANDLE bob more", {"CurrentUserHandle[bob]"}}, StatusCase{4, "CURRENTUSERHANDLE", {}},
        StatusCase{4, "AUDIO_IN Mic Array", {"AudioIn[Mic]"}}, StatusCase{4, "AUDIO_IN", {"AudioIn[]"}},
        StatusCase{4, "AUDIO_OUT Speakers", {"AudioOut[Speakers]"}}, StatusCase{4, "MUTE ON", {"Mute[1]"}},
        StatusCase{4, "MUTE OFF", {"Mute[0]"}}, StatusCase{4, "MUTE on", {"Mute[0]"}}, StatusCase{4, "MUTE", {}},
        StatusCase{4, "PRIVILEGE SKYPEOUT TRUE", {"Privilege[0][1]"}},
        StatusCase{4, "PRIVILEGE SKYPEOUT true", {"Privilege[0][0]"}},
        StatusCase{4, "PRIVILEGE VOICEMAIL TRUE", {"Privilege[0][1]"}}, StatusCase{4, "PRIVILEGE SKYPEOUT", {}},
        StatusCase{4, "PRIVILEGE", {}},
        StatusCase{3,
                   "PROFILE PSTN_BALANCE 100",
                   {NotSupported("Received profile info \"PSTN_BALANCE\" should not have been reveived "
                                 "(Protocol 3)"),
                    "Profile[0][100]"}},
        StatusCase{4, "PROFILE PSTN_BALANCE 100", {"Profile[0][100]"}},
        StatusCase{4, "PROFILE PSTN_BALANCE_CURRENCY EUR later", {"Profile[1][EUR]"}},
        StatusCase{4, "PROFILE PSTN_BALANCE", {}}, StatusCase{4, "PROFILE", {}},
        StatusCase{4, "SKYPEVERSION 2.5.0.1 beta", {"Version[2.5.0.1]"}}, StatusCase{4, "SKYPEVERSION", {}}));

// A PROTOCOL reply both fires its event and updates the component's protocol, so the next
// permission check uses 1 instead of the attached 4 and reports SKYPEME.
TEST(StatusReplies, ProtocolReplyChangesThePermissionTests) {
    ReplyRecorder bed(4);
    bed.Receive("PROTOCOL 1");
    EXPECT_EQ(bed.control.Protocol(), 1);
    bed.Receive("USERSTATUS SKYPEME");
    EXPECT_EQ(bed.log, (std::vector<std::string>{"Protocol[1]", UserStatusReport("SKYPEME", 1), "UserStatus[8]"}));
}

// The test body for every RequestCompletion row, including the rows the object tests add. It
// checks the returned value, the slot as the probe saw it, the events fired, and an idle slot once
// the request is over.
TEST_P(RequestCompletion, CompletesOnlyItsOwnRequest) {
    const auto& c = GetParam();
    ReplyRecorder bed(c.protocol);
    EXPECT_EQ(bed.RunWith(c.request, c.reply), c.returned) << c.reply;
    EXPECT_EQ(bed.probed, c.slot) << c.reply;
    EXPECT_EQ(bed.log, c.events) << c.reply;
    EXPECT_TRUE(bed.SlotIdle());
}

// A reply of another kind never completes the request but still fires its event. Replies whose
// value is missing split: USERSTATUS and PRIVILEGE alone stay pending, while CURRENTUSERHANDLE,
// AUDIO_IN, MUTE, PRIVILEGE SKYPEOUT and PROFILE PSTN_BALANCE complete with an empty or false
// value. The last row fails the request even though its non-numeric code fires no Error event.
INSTANTIATE_TEST_SUITE_P(
    Status, RequestCompletion,
    ::testing::Values(
        CompletionCase{4, Request::UserStatus, "USERSTATUS ONLINE", "status 1", "done:u8:1", {}},
        // The permission report still fires; only the reply's own event is suppressed.
        CompletionCase{
            1, Request::UserStatus, "USERSTATUS SKYPEME", "status 8", "done:u8:8", {UserStatusReport("SKYPEME", 1)}},
        CompletionCase{4, Request::UserStatus, "USERSTATUS", "status 0", "pending", {}},
        CompletionCase{4, Request::UserStatus, "CONNSTATUS ONLINE", "status 0", "pending", {"ConnStatus[3]"}},
        CompletionCase{4, Request::UserStatus, "PONG", "status 0", "pending", {"Pong[self]"}},
        CompletionCase{4, Request::UserStatus, "PROTOCOL 4", "status 0", "pending", {"Protocol[4]"}},
        CompletionCase{4, Request::ConnStatus, "CONNSTATUS CONNECTING", "conn 1", "done:u8:1", {}},
        CompletionCase{4, Request::CurrentUserHandle, "CURRENTUSERHANDLE bob", "[bob]", "done:text:[bob]", {}},
        CompletionCase{4, Request::CurrentUserHandle, "CURRENTUSERHANDLE", "[]", "done:text:[]", {}},
        CompletionCase{4, Request::AudioIn, "AUDIO_IN", "[]", "done:text:[]", {}},
        CompletionCase{4, Request::AudioIn, "AUDIO_OUT Speakers", "[]", "pending", {"AudioOut[Speakers]"}},
        CompletionCase{4, Request::AudioOut, "AUDIO_OUT Speakers left", "[Speakers]", "done:text:[Speakers]", {}},
        CompletionCase{4, Request::Mute, "MUTE ON", "true", "done:bool:1", {}},
        CompletionCase{4, Request::Mute, "MUTE", "false", "done:bool:0", {}},
        CompletionCase{4, Request::Privilege, "PRIVILEGE SKYPEOUT TRUE", "true", "done:bool:1", {}},
        CompletionCase{4, Request::Privilege, "PRIVILEGE SKYPEOUT", "false", "done:bool:0", {}},
        CompletionCase{4, Request::Privilege, "PRIVILEGE", "false", "pending", {}},
        // The key leaves the item out: any profile reply answers.
        CompletionCase{4, Request::Profile, "PROFILE PSTN_BALANCE_CURRENCY EUR", "[EUR]", "done:text:[EUR]", {}},
        // Without its value the reply still answers, with the empty text.
        CompletionCase{4, Request::Profile, "PROFILE PSTN_BALANCE", "[]", "done:text:[]", {}},
        CompletionCase{4, Request::Version, "SKYPEVERSION 2.5", "[2.5]", "done:text:[2.5]", {}},
        CompletionCase{4, Request::Version, "ERROR 9 failed", "[]", "failed", {"Error[9][failed]"}},
        CompletionCase{4, Request::Mute, "ERROR nonsense", "false", "failed", {}}));

// With no handlers assigned, the PROTOCOL reply scripted ahead of the status still updates the
// stored protocol, and the status reply completes the request with usAway.
TEST(StatusReplies, WithoutHandlersStillCompleteAndStoreTheProtocol) {
    SkypeTestBed bed;
    bed.Attach(4);
    bed.client.Answer("GET USERSTATUS", {"PROTOCOL 2", "USERSTATUS AWAY"});
    EXPECT_EQ(bed.control.blGetUserStatus(), usAway);
    EXPECT_EQ(bed.control.Protocol(), 2);
}

}  // namespace
