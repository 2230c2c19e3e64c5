// SPDX-License-Identifier: GPL-3.0-or-later
// Blocking requests: the command each one sends, its value on failure, a
// refused query, the bounded wait, a nested request and the slot afterwards.

#include "tests/skype/reply_recorder.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace tolvane::testing;

namespace {

struct FailureCase {
    Request request;
    std::string command;
    std::string onFailure;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.command; }

class BlockingError : public ::testing::TestWithParam<FailureCase> {};

// Any ERROR reply ends the wait: the request returns its value on failure.
TEST_P(BlockingError, SendsItsCommandAndReturnsItsValueOnFailure) {
    const auto& c = GetParam();
    ReplyRecorder bed(4);
    EXPECT_EQ(bed.RunWith(c.request, "ERROR 9 busy"), c.onFailure);
    EXPECT_EQ(bed.client.Texts(), std::vector<std::string>{c.command});
    EXPECT_EQ(bed.probed, "failed");
    EXPECT_EQ(bed.log, std::vector<std::string>{"Error[9][busy]"});
    EXPECT_TRUE(bed.SlotIdle());
}

INSTANTIATE_TEST_SUITE_P(Table, BlockingError,
                         ::testing::Values(FailureCase{Request::UserStatus, "GET USERSTATUS", "status 0"},
                                           FailureCase{Request::ConnStatus, "GET CONNSTATUS", "conn 0"},
                                           FailureCase{Request::CurrentUserHandle, "GET CURRENTUSERHANDLE", "[]"},
                                           FailureCase{Request::AudioIn, "GET AUDIO_IN", "[]"},
                                           FailureCase{Request::AudioOut, "GET AUDIO_OUT", "[]"},
                                           FailureCase{Request::Mute, "GET MUTE", "false"},
                                           FailureCase{Request::Privilege, "GET PRIVILEGE SKYPEOUT", "false"},
                                           FailureCase{Request::Profile, "GET PROFILE PSTN_BALANCE", "[]"},
                                           FailureCase{Request::Version, "GET SKYPEVERSION", "[]"},
                                           FailureCase{Request::Call, "CALL echo123", "id -1"},
                                           FailureCase{Request::UserFullname, "GET USER alice FULLNAME", "[]"},
                                           FailureCase{Request::CallStatus, "GET CALL 7 STATUS", "[]"},
                                           FailureCase{Request::ChatTopic, "GET CHAT #chat TOPIC", "[]"},
                                           FailureCase{Request::ChatMsgBody, "GET CHATMESSAGE 9 BODY", "[]"},
                                           FailureCase{Request::SearchFriends, "SEARCH FRIENDS ", "list []"}));

struct RefusalCase {
    int protocol;
    Request request;
    std::string onFailure;
    std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.message; }

class BlockingRefused : public ::testing::TestWithParam<RefusalCase> {};

// A query the protocol does not offer is not sent and ends the request at once.
TEST_P(BlockingRefused, EndsAtOnceWithoutSending) {
    const auto& c = GetParam();
    ReplyRecorder bed(c.protocol);
    bed.control.SetRequestTimeout(0);  // a refusal must not depend on the time limit
    EXPECT_EQ(bed.Run(c.request), c.onFailure);
    EXPECT_TRUE(bed.client.Texts().empty());
    EXPECT_EQ(bed.log, std::vector<std::string>{NotSupported(c.message)});
    EXPECT_TRUE(bed.SlotIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockingRefused,
    ::testing::Values(
        RefusalCase{3, Request::SearchMessages, "list []", "Searchtype \"MESSAGES\" not supported (Protocol 3)"},
        RefusalCase{4, Request::MessageBody, "[]", "Message property \"BODY\" not supported (Protocol 4)"},
        RefusalCase{3, Request::Profile, "[]", "Profile \"PSTN_BALANCE\" not supported (Protocol 3)"},
        RefusalCase{2, Request::ChatTopic, "[]", "Chat property \"TOPIC\" not supported (Protocol 2)"},
        RefusalCase{1, Request::ChatMsgBody, "[]", "Chatmessage property \"BODY\" not supported (Protocol 1)"}));

TEST(Blocking, AReplyInsideTheSendEndsTheWaitAtOnce) {
    ReplyRecorder bed;
    bed.control.SetRequestTimeout(0);
    bed.client.Answer("GET USERSTATUS", {"USERSTATUS DND"}, Delivery::Immediate);
    EXPECT_EQ(bed.control.blGetUserStatus(), usDND);
    EXPECT_TRUE(bed.log.empty());
    // The next notification is no answer to anything and is reported.
    bed.Receive("USERSTATUS AWAY");
    EXPECT_EQ(bed.log, std::vector<std::string>{"UserStatus[3]"});
}

// Without an answer the wait gives up like a failed request.
TEST(Blocking, GivesUpAfterTheTimeout) {
    ReplyRecorder bed;
    bed.control.SetRequestTimeout(20);
    bed.client.Answer("SEARCH ACTIVECALLS ", {"ACTIVECALLS 1 2"});  // a list the dispatcher drops
    EXPECT_TRUE(bed.control.blSearch(stActiveCalls, "").empty());
    EXPECT_TRUE(bed.SlotIdle());

    bed.control.DetachFromSkype();
    EXPECT_EQ(bed.control.blCall("echo123"), -1);
    EXPECT_TRUE(bed.SlotIdle());
    // Nothing was lost: a later request is answered as usual.
    bed.Attach(4);
    bed.client.Answer("GET MUTE", {"MUTE ON"});
    EXPECT_TRUE(bed.control.blGetMuteInfo());
}

TEST(Blocking, ANestedRequestIsRefusedAndTheWaitingOneGoesOn) {
    ReplyRecorder bed;
    std::string nested = "not run";
    std::string keyDuringNested;
    bed.control.OnPong() = [&](TObject*) {
        nested = "[" + bed.control.blGetCurrentUserHandle() + "]";
        keyDuringNested = bed.control.RequestKey();
    };
    bed.client.Answer("GET USERSTATUS", {"PONG", "USERSTATUS AWAY"});
    bed.client.Answer("GET CURRENTUSERHANDLE", {"CURRENTUSERHANDLE bob"});
    EXPECT_EQ(bed.control.blGetUserStatus(), usAway);
    EXPECT_EQ(nested, "[]");
    EXPECT_EQ(keyDuringNested, "USERSTATUS");
    EXPECT_EQ(bed.client.Texts(), std::vector<std::string>{"GET USERSTATUS"});
    EXPECT_TRUE(bed.SlotIdle());
    EXPECT_TRUE(bed.log.empty());
}

struct ResetCase {
    Request request;
    std::string answer;  // arrives after the slot was reset, so it answers nothing
    std::string onFailure;
    std::string event;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.answer; }

class BlockingReset : public ::testing::TestWithParam<ResetCase> {};

// A handler that resets the slot ends the wait with the empty text stored:
// a request whose result is no text returns its value on failure.
TEST_P(BlockingReset, ReturnsItsValueOnFailureWhenAHandlerResetsTheSlot) {
    const auto& c = GetParam();
    ReplyRecorder bed;
    bed.control.OnPong() = [&](TObject*) { bed.control.ResetRequest(); };
    bed.client.OnText = [&](const ReceivedText&) {
        bed.client.PostText(bed.app.ApplicationWindow(), "PONG");
        bed.client.PostText(bed.app.ApplicationWindow(), c.answer);
    };
    EXPECT_EQ(bed.Run(c.request), c.onFailure);
    EXPECT_EQ(bed.log, std::vector<std::string>{c.event});
    EXPECT_TRUE(bed.SlotIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockingReset,
    ::testing::Values(ResetCase{Request::Call, "CALL 42 STATUS ROUTING", "id -1", "Call[42][8][ROUTING]"},
                      ResetCase{Request::UserStatus, "USERSTATUS AWAY", "status 0", "UserStatus[3]"},
                      ResetCase{Request::Mute, "MUTE ON", "false", "Mute[1]"}));

TEST(Blocking, AHandlerThatThrowsDuringTheWaitLeavesTheSlotIdle) {
    ReplyRecorder bed;
    bed.control.OnPong() = [](TObject*) { throw std::runtime_error("handler failed"); };
    bed.client.Answer("GET SKYPEVERSION", {"PONG"});
    EXPECT_THROW(bed.control.blGetSkypeVersion(), std::runtime_error);
    EXPECT_TRUE(bed.SlotIdle());
    bed.client.Answer("GET AUDIO_IN", {"AUDIO_IN Mic"});
    EXPECT_EQ(bed.control.blGetAudioInInfo(), "Mic");
}

}  // namespace
