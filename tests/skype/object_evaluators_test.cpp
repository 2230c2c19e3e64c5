// SPDX-License-Identifier: GPL-3.0-or-later
// Replies about one user, call, message, chat or chat message, and search
// result lists: events, guards, defaults, permission reports and request
// completion, including a blocking call learning its call's id.

#include "tests/skype/reply_recorder.h"

#include <gtest/gtest.h>

using namespace tolvane::testing;

namespace {

// Builds the expected permission report for an object property that the given protocol does not
// allow, in the form NotSupported puts into the log, so a row can list it before the property's
// own event.
std::string PropertyReport(const std::string& kind, const std::string& word, int protocol) {
    return NotSupported("Received " + kind + " property \"" + word + "\" should not have been reveived (Protocol " +
                        std::to_string(protocol) + ")");
}

// One row: the protocol the recorder attaches with, a single reply text, and the exact log lines
// it must produce, in order; an empty list means the reply fires nothing.
struct ObjectCase {
    int protocol;
    std::string reply;
    std::vector<std::string> events;
};

// Lets gtest print a row as its protocol and reply instead of raw bytes when a case fails.
void PrintTo(const ObjectCase& c, std::ostream* os) { *os << "protocol " << c.protocol << ": " << c.reply; }

class ObjectReplies : public ::testing::TestWithParam<ObjectCase> {};

// Each row uses a fresh recorder, so the log holds only the events of that one reply.
TEST_P(ObjectReplies, FireTheirEventsInOrder) {
    const auto& c = GetParam();
    ReplyRecorder bed(c.protocol);
    bed.Receive(c.reply);
    EXPECT_EQ(bed.log, c.events) << c.reply;
}

// The rows show that a missing or unknown property word still fires, with property 0. A missing or
// non-numeric id fires nothing. Ids must fit in a signed 32-bit value: 4294967338 is 2^32 + 42,
// which would read as 42 if it wrapped, yet it fires nothing. Where a property is reported for a
// protocol, the report comes first and the event still fires.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectReplies,
    ::testing::Values(
        ObjectCase{4, "USER alice FULLNAME Alice Smith", {"User[alice][1][Alice Smith]"}},
        ObjectCase{4, "USER alice ABOUT  x  y ", {"User[alice][12][x  y ]"}},
        ObjectCase{4, "USER alice", {"User[alice][0][]"}},
        ObjectCase{4, "USER alice NICKNAME al", {"User[alice][0][al]"}}, ObjectCase{4, "USER", {}},
        ObjectCase{4, "CALL 42 STATUS ROUTING", {"Call[42][8][ROUTING]"}},
        ObjectCase{4, "CALL 0 DURATION 5", {"Call[0][12][5]"}}, ObjectCase{4, "CALL 42 BOGUS 1", {"Call[42][0][1]"}},
        ObjectCase{4, "CALL x STATUS ROUTING", {}}, ObjectCase{4, "CALL -1 STATUS ROUTING", {}},
        ObjectCase{4, "CALL 4294967338 STATUS ROUTING", {}}, ObjectCase{4, "CALL", {}},
        ObjectCase{4, "CALL 12 SEEN TRUE", {PropertyReport("call", "SEEN", 4), "Call[12][13][TRUE]"}},
        ObjectCase{3,
                   "CALL 12 CONF_PARTICIPANTS_COUNT 2",
                   {PropertyReport("call", "CONF_PARTICIPANTS_COUNT", 3), "Call[12][6][2]"}},
        ObjectCase{4, "CALL 12 CONF_PARTICIPANTS_COUNT 2", {"Call[12][6][2]"}},
        ObjectCase{3, "MESSAGE 5 BODY hi there", {PropertyReport("message", "BODY", 3), "Message[5][8][hi there]"}},
        ObjectCase{2, "MESSAGE 5 BODY hi there", {"Message[5][8][hi there]"}}, ObjectCase{2, "MESSAGE -5 BODY x", {}},
        ObjectCase{1, "CHAT #a/$b;1 TOPIC Hi", {PropertyReport("chat", "TOPIC", 1), "Chat[#a/$b;1][6][Hi]"}},
        ObjectCase{4, "CHAT #a/$b;1 TOPIC Hi", {"Chat[#a/$b;1][6][Hi]"}}, ObjectCase{4, "CHAT", {}},
        ObjectCase{2, "CHATMESSAGE 9 BODY hello", {PropertyReport("chatmessage", "BODY", 2), "ChatMsg[9][7][hello]"}},
        ObjectCase{3, "CHATMESSAGE 9 BODY hello", {"ChatMsg[9][7][hello]"}},
        ObjectCase{3, "CHATMESSAGE nine BODY hello", {}},
        // Search lists: blanks and commas separate, order and duplicates stay.
        ObjectCase{4, "USERS a, b, c", {"Search[0][a|b|c]"}}, ObjectCase{4, "USERS", {"Search[0][]"}},
        ObjectCase{4, "FRIENDS x x", {"Search[1][x|x]"}}, ObjectCase{4, "CALLS ,1,,2 , 3,", {"Search[2][1|2|3]"}},
        ObjectCase{3,
                   "MESSAGES m1",
                   {NotSupported("Search result of type \"MESSAGES\" should not have been received (Protocol 3)"),
                    "Search[5][m1]"}},
        ObjectCase{4, "CHATMESSAGES 1 2", {"Search[12][1|2]"}}));

// These rows join the RequestCompletion suite, whose test body is defined with the status tests,
// under the prefix Object. A reply for another handle, id, property or search type leaves the
// request pending and fires its event. The handle comparison is case-sensitive, and a call's
// status must read exactly ROUTING, with no trailing blank, before blCall returns the id; until
// then blCall gives -1. A search result is stored as each item followed by CR LF.
INSTANTIATE_TEST_SUITE_P(
    Object, RequestCompletion,
    ::testing::Values(
        CompletionCase{4,
                       Request::UserFullname,
                       "USER alice FULLNAME Alice Smith",
                       "[Alice Smith]",
                       "done:text:[Alice Smith]",
                       {}},
        CompletionCase{4, Request::UserFullname, "USER bob FULLNAME Bob", "[]", "pending", {"User[bob][1][Bob]"}},
        CompletionCase{4, Request::UserFullname, "USER alice CITY Oslo", "[]", "pending", {"User[alice][7][Oslo]"}},
        CompletionCase{4, Request::UserFullname, "USER Alice FULLNAME x", "[]", "pending", {"User[Alice][1][x]"}},
        // Ids are compared through their decimal form.
        CompletionCase{
            4, Request::CallStatus, "CALL 007 STATUS INPROGRESS", "[INPROGRESS]", "done:text:[INPROGRESS]", {}},
        CompletionCase{4, Request::CallStatus, "CALL 8 STATUS INPROGRESS", "[]", "pending", {"Call[8][8][INPROGRESS]"}},
        CompletionCase{4, Request::Call, "CALL 42 STATUS ROUTING", "id 42", "done:i32:42", {}},
        CompletionCase{4, Request::Call, "CALL 0 STATUS ROUTING", "id 0", "done:i32:0", {}},
        CompletionCase{4, Request::Call, "CALL 42 STATUS ROUTING ", "id -1", "pending", {"Call[42][8][ROUTING ]"}},
        CompletionCase{4, Request::Call, "CALL 42 STATUS routing", "id -1", "pending", {"Call[42][8][routing]"}},
        CompletionCase{4, Request::Call, "CALL 42 STATUS RINGING", "id -1", "pending", {"Call[42][8][RINGING]"}},
        CompletionCase{
            4, Request::Call, "CALL 42 PARTNER_HANDLE ROUTING", "id -1", "pending", {"Call[42][1][ROUTING]"}},
        CompletionCase{2, Request::MessageBody, "MESSAGE 5 BODY hi", "[hi]", "done:text:[hi]", {}},
        CompletionCase{
            4, Request::ChatTopic, "CHAT #chat TOPIC Hello world", "[Hello world]", "done:text:[Hello world]", {}},
        CompletionCase{4, Request::ChatMsgBody, "CHATMESSAGE 9 BODY x y ", "[x y ]", "done:text:[x y ]", {}},
        CompletionCase{4, Request::SearchUsers, "USERS a, b, a", "list [a|b|a]", "done:text:[a\r\nb\r\na\r\n]", {}},
        CompletionCase{4, Request::SearchFriends, "FRIENDS", "list []", "done:text:[]", {}},
        CompletionCase{4, Request::SearchUsers, "FRIENDS x", "list []", "pending", {"Search[1][x]"}},
        CompletionCase{
            4, Request::SearchUsers, "ERROR 7 search failed", "list []", "failed", {"Error[7][search failed]"}}));

// SkypeTestBed has no handlers assigned, so this shows that a blocking search returns its list
// without OnSearchResult. The scripted command is the exact text sent for an empty query, trailing
// blank included, since the client matches whole texts.
TEST(SearchResults, WithoutAHandlerStillCompleteABlockingSearch) {
    SkypeTestBed bed;
    bed.Attach(4);
    bed.client.Answer("SEARCH FRIENDS ", {"FRIENDS echo123, bob"});
    EXPECT_EQ(bed.control.blSearch(stFriends, ""), (TStringList{"echo123", "bob"}));
}

// The second reply replaces what the handler kept from the first, showing that each event hands
// over its own list rather than adding to an earlier one.
TEST(SearchResults, TheHandlerKeepsTheListItWasGiven) {
    ReplyRecorder bed;
    TStringList kept;
    bed.control.OnSearchResult() = [&](TSkypeSearchType, TStringList items) { kept = std::move(items); };
    bed.Receive("USERS a b");
    bed.Receive("USERS c");
    EXPECT_EQ(kept, (TStringList{"c"}));
}

}  // namespace
