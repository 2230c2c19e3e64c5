// SPDX-License-Identifier: GPL-3.0-or-later
// The word splitter, the routing of replies by their first word, and NotSupportedError.
#include "tests/skype/support/skype_test_bed.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using tolvane::skype::TSkypeControl;
using tolvane::testing::SkypeTestBed;

// getFirstDelimited skips leading delimiters, takes characters up to the next delimiter as the
// word, then drops the delimiters after it and leaves the rest in source; "  abc   de fg " gives
// "abc" with "de fg " left.
TEST(FirstDelimited, TakesTheFirstWordAndTheDelimitersAroundIt) {
    const auto spaces = tolvane::skype::MakeDelimiters(" ");
    const auto list = tolvane::skype::MakeDelimiters(" ,");
    const auto nbsp = tolvane::skype::MakeDelimiters("\xa0");
    const struct {
        const char* name;
        // Held by reference to the delimiter sets above, which outlive the table.
        const tolvane::skype::TDelimiters& delimiters;
        std::string source, word, rest;
    } cases[] = {
        {"empty", spaces, "", "", ""},
        {"only spaces", spaces, "    ", "", ""},
        {"inner and trailing spaces stay", spaces, "  abc   de fg ", "abc", "de fg "},
        {"single word", spaces, "word", "word", ""},
        {"comma is a word character here", spaces, "alice, bob", "alice,", "bob"},
        {"list of names", list, "alice, bob", "alice", "bob"},
        {"leading and trailing list delimiters", list, ", ,a ,, ", "a", ""},
        {"high byte as delimiter", nbsp, "\xa0\xa0x y\xa0z", "x y", "z"},
        {"high bytes in words", spaces, "\xe4\xff \xfe", "\xe4\xff", "\xfe"},
        {"tab is no space", spaces, "\tA B", "\tA", "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy is needed because getFirstDelimited shortens its argument in place, and the
        // remainder is checked next.
        std::string source = c.source;
        EXPECT_EQ(TSkypeControl::getFirstDelimited(source, c.delimiters), c.word);
        EXPECT_EQ(source, c.rest);
    }
}

// Records every reply event by name; search results carry their type's word.
struct EventLog {
    // One name per evaluator call, in the order the events fired.
    std::vector<std::string> events;
    // Refusals are kept apart from events so routing tests can check that a reply raised none.
    std::vector<std::string> notSupported;

    explicit EventLog(TSkypeControl& c) {
        // Each handler copies note, which captures this, so all of them write into this EventLog;
        // it must stay where it is while the control can fire them.
        auto note = [this](std::string name) { events.push_back(std::move(name)); };
        c.OnError() = [=](std::int32_t, std::string) { note("Error"); };
        c.OnUserStatus() = [=](tolvane::skype::TSkypeUserStatus) { note("UserStatus"); };
        c.OnUserInfo() = [=](std::string, tolvane::skype::TSkypeUserProperty, std::string) { note("UserInfo"); };
        c.OnName() = [=](std::string) { note("Name"); };
        c.OnProtocol() = [=](std::int32_t) { note("Protocol"); };
        c.OnPong() = [=](tolvane::skype::TObject*) { note("Pong"); };
        c.OnCallInfo() = [=](std::int32_t, tolvane::skype::TSkypeCallProperty, std::string) { note("CallInfo"); };
        c.OnMessageInfo() = [=](std::int32_t, tolvane::skype::TSkypeMessageProperty, std::string) {
            note("MessageInfo");
        };
        c.OnConnStatus() = [=](tolvane::skype::TSkypeConnStatus) { note("ConnStatus"); };
        c.OnCurrentUserHandle() = [=](std::string) { note("CurrentUserHandle"); };
        // The search type's word is added so that different search replies stay distinct: "FRIENDS
        // a, b" is logged as "SearchResult FRIENDS".
        c.OnSearchResult() = [=](tolvane::skype::TSkypeSearchType type, tolvane::skype::TStringList) {
            note("SearchResult " + std::string(tolvane::skype::WordOf(tolvane::skype::SEARCHTYPE_STR, type)));
        };
        c.OnCallHistoryChanged() = [=](tolvane::skype::TObject*) { note("CallHistoryChanged"); };
        c.OnIMHistoryChanged() = [=](tolvane::skype::TObject*) { note("IMHistoryChanged"); };
        c.OnAudioInInfo() = [=](std::string) { note("AudioInInfo"); };
        c.OnAudioOutInfo() = [=](std::string) { note("AudioOutInfo"); };
        c.OnMuteInfo() = [=](bool) { note("MuteInfo"); };
        c.OnPrivilegeInfo() = [=](tolvane::skype::TSkypePrivilege, bool) { note("PrivilegeInfo"); };
        c.OnProfileInfo() = [=](tolvane::skype::TSkypeProfile, std::string) { note("ProfileInfo"); };
        c.OnVersionInfo() = [=](std::string) { note("VersionInfo"); };
        c.OnChatInfo() = [=](std::string, tolvane::skype::TSkypeChatProperty, std::string) { note("ChatInfo"); };
        c.OnChatMsgInfo() = [=](std::int32_t, tolvane::skype::TSkypeChatMsgProperty, std::string) {
            note("ChatMsgInfo");
        };
        c.OnNotSupportedError() = [this](std::string m) { notSupported.push_back(std::move(m)); };
    }
};

// Each reply gets a fresh bed, and exactly one event, the one named, must follow from it.
TEST(Routing, EveryKeywordReachesItsEvaluator) {
    const struct {
        const char* reply;
        const char* event;
    } routes[] = {
        {"ERROR 9 bad thing", "Error"},
        {"USERSTATUS ONLINE", "UserStatus"},
        {"USER echo123 FULLNAME Echo Test", "UserInfo"},
        {"NAME OK", "Name"},
        {"PROTOCOL 4", "Protocol"},
        {"PONG", "Pong"},
        {"CALL 12 STATUS RINGING", "CallInfo"},
        {"MESSAGE 3 BODY hi", "MessageInfo"},
        {"CONNSTATUS ONLINE", "ConnStatus"},
        {"CURRENTUSERHANDLE echo123", "CurrentUserHandle"},
        {"USERS a, b", "SearchResult USERS"},
        {"FRIENDS a, b", "SearchResult FRIENDS"},
        {"CALLS 1, 2", "SearchResult CALLS"},
        {"MISSEDCALLS 1", "SearchResult MISSEDCALLS"},
        {"MESSAGES 1", "SearchResult MESSAGES"},
        {"MISSEDMESSAGES 1", "SearchResult MISSEDMESSAGES"},
        {"CHATS #a/$b;1", "SearchResult CHATS"},
        {"CHATMESSAGES 1", "SearchResult CHATMESSAGES"},
        {"CALLHISTORYCHANGED", "CallHistoryChanged"},
        {"IMHISTORYCHANGED", "IMHistoryChanged"},
        {"AUDIO_IN Mic", "AudioInInfo"},
        {"AUDIO_OUT Speakers", "AudioOutInfo"},
        {"MUTE ON", "MuteInfo"},
        {"PRIVILEGE SKYPEOUT TRUE", "PrivilegeInfo"},
        {"PROFILE PSTN_BALANCE 100", "ProfileInfo"},
        {"SKYPEVERSION 1.0.0.1", "VersionInfo"},
        {"CHAT #a/$b;1 TOPIC hello", "ChatInfo"},
        {"CHATMESSAGE 5 BODY hi", "ChatMsgInfo"},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.reply);
        SkypeTestBed bed;
        bed.Attach();
        EventLog log(bed.control);
        EXPECT_EQ(bed.Receive(r.reply), 1);
        EXPECT_EQ(log.events, std::vector<std::string>{r.event});
    }
}

// The keyword must match exactly and in upper case, so "error" and "Pong" are dropped, as are
// search words with no route (ACTIVECALLS and the others) and near misses such as USE, USERSX and
// CALL12.
TEST(Routing, OtherFirstWordsAreDroppedButStillSeenRaw) {
    // A tab is not a delimiter, so the first word of "\tPONG" is "\tPONG" and has no route.
    const char* dropped[] = {
        "",
        "   ",
        "error 9 bad thing",
        "Pong",
        "ACTIVECALLS 1, 2",
        "ACTIVECHATS #a",
        "MISSEDCHATS #a",
        "RECENTCHATS #a",
        "BOOKMARKEDCHATS #a",
        "MISSEDCHATMESSAGES 1",
        "USERSX a",
        "USE a",
        "PING",
        "\xe4\xf6 \xff",
        "CALL12 STATUS ROUTING",
        "\tPONG",
    };
    for (const char* reply : dropped) {
        SCOPED_TRACE(reply);
        SkypeTestBed bed;
        bed.Attach();
        EventLog log(bed.control);
        std::vector<std::string> raw;
        // Even a dropped reply is still reported raw through OnCopyData, once and unchanged.
        bed.control.OnCopyData() = [&](std::string text) { raw.push_back(text); };
        EXPECT_EQ(bed.Receive(reply), 1);
        EXPECT_TRUE(log.events.empty());
        EXPECT_TRUE(log.notSupported.empty());
        // Nothing is evaluated and nothing is refused: only the raw report is left.
        EXPECT_EQ(raw, std::vector<std::string>{reply});
    }
}

// Only the spaces before and just after the keyword are removed: "   NAME    Tolvane   dialer  "
// gives "Tolvane   dialer  " with its inner and trailing spaces, and a bare "NAME" gives "".
TEST(Routing, SpacesAroundTheKeywordAreDroppedAndTheRestIsKept) {
    SkypeTestBed bed;
    bed.Attach();
    std::vector<std::string> names;
    bed.control.OnName() = [&](std::string name) { names.push_back(name); };
    // The raw text is reported whole, before the reply is split and evaluated.
    bed.control.OnCopyData() = [&](std::string raw) { names.push_back("raw " + raw); };
    bed.Receive("   NAME    Tolvane   dialer  ");
    bed.Receive("NAME");
    EXPECT_EQ(names,
              (std::vector<std::string>{"raw    NAME    Tolvane   dialer  ", "Tolvane   dialer  ", "raw NAME", ""}));
}

// DispatchMessage takes the keyword and the rest separately and needs no attach; only the first
// call routes, because the keyword must be the first argument and in upper case.
TEST(Routing, DispatchMessageWithoutTheTransport) {
    SkypeTestBed bed;
    EventLog log(bed.control);
    bed.control.DispatchMessage("PONG", "");
    bed.control.DispatchMessage("", "PONG");
    bed.control.DispatchMessage("pong", "");
    EXPECT_EQ(log.events, std::vector<std::string>{"Pong"});
}

// With abort false, the request is still pending inside the handler and later gets its usOnline
// answer; with abort true, it is already marked failed when the handler runs and returns
// usUnknown; either way nothing is pending afterwards.
TEST(NotSupported, EndsAWaitingRequestOnlyWhenAsked) {
    for (bool abort : {false, true}) {
        SCOPED_TRACE(abort);
        SkypeTestBed bed;
        bed.Attach();
        std::vector<std::string> messages;
        bool pendingInHandler = false, failedInHandler = false;
        bed.control.OnNotSupportedError() = [&](std::string m) {
            messages.push_back(m);
            pendingInHandler = bed.control.RequestPending();
            failedInHandler = bed.control.RequestFailed();
        };
        const auto status =
            bed.RunDuringRequest([&] { bed.control.NotSupportedError("not here (Protocol 4)", abort); });
        EXPECT_EQ(messages, std::vector<std::string>{"not here (Protocol 4)"});
        EXPECT_EQ(pendingInHandler, !abort);
        EXPECT_EQ(failedInHandler, abort);
        EXPECT_EQ(status, abort ? tolvane::skype::usUnknown : tolvane::skype::usOnline);
        EXPECT_FALSE(bed.control.RequestPending());
    }
}

TEST(NotSupported, WithoutARequestOnlyReports) {
    SkypeTestBed bed;
    std::vector<std::string> messages;
    // Without a handler the refusal has no visible effect, and this call is not recorded later
    // either.
    bed.control.NotSupportedError("no handler, no effect", true);
    bed.control.OnNotSupportedError() = [&](std::string m) { messages.push_back(m); };
    bed.control.NotSupportedError("first", true);
    // An empty message is still reported, and with no request waiting, abort true marks nothing as
    // failed.
    bed.control.NotSupportedError("", false);
    EXPECT_EQ(messages, (std::vector<std::string>{"first", ""}));
    EXPECT_FALSE(bed.control.RequestPending());
    EXPECT_FALSE(bed.control.RequestFailed());
}

}  // namespace
