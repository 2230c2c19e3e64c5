// SPDX-License-Identifier: GPL-3.0-or-later
// The command texts of TSkypeControl and the refusals of its gated commands.
#include "tests/skype/support/skype_test_bed.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tolvane::skype;
using tolvane::testing::SkypeTestBed;

// One command as a table row: a call on an attached control, the exact text it must send, and the
// gate that decides under which protocols it is sent or refused.
struct CommandCase {
    const char* name;
    // The lambda makes exactly one call on the control; the tests check that it sent one text or
    // none.
    std::function<void(TSkypeControl&)> run;
    // Left empty for commands that are never sent, that is, rows whose sentUnder is the empty set.
    std::string text;
    // Protocols (1 to 4) under which the command is sent; the others refuse it.
    std::set<int> sentUnder{1, 2, 3, 4};
    // The refusal up to the protocol number, and whether it ends a waiting request.
    std::string refusal = {};
    // True for refused queries (Get and Search) and false for refused settings; only
    // RefusedQueriesEndAWaitingRequestRefusedSettingsDoNot reads it.
    bool abortsRequest = false;
};

// The middle part shared by "not supported" refusals: a row appends it to its property word and
// the test appends the protocol and ")", so "Profile \"PSTN_BALANCE" + kSupported + "3)" gives
// "Profile \"PSTN_BALANCE\" not supported (Protocol 3)".
const std::string kSupported = "\" not supported (Protocol ";

std::vector<CommandCase> Cases() {
    // Each set is named by the protocols it holds; none marks a command that every protocol
    // refuses.
    const std::set<int> all{1, 2, 3, 4}, none{}, p12{1, 2}, p34{3, 4}, p4{4}, p234{2, 3, 4};
    // Rows that give only name, run and text keep the defaults: sent under all four protocols and
    // never refused.
    return {
        // Ungated.
        {"GetUserStatus", [](auto& c) { c.GetUserStatus(); }, "GET USERSTATUS"},
        {"GetConnStatus", [](auto& c) { c.GetConnStatus(); }, "GET CONNSTATUS"},
        {"GetAudioInInfo", [](auto& c) { c.GetAudioInInfo(); }, "GET AUDIO_IN"},
        {"GetAudioOutInfo", [](auto& c) { c.GetAudioOutInfo(); }, "GET AUDIO_OUT"},
        {"GetCurrentUserHandle", [](auto& c) { c.GetCurrentUserHandle(); }, "GET CURRENTUSERHANDLE"},
        {"GetMuteInfo", [](auto& c) { c.GetMuteInfo(); }, "GET MUTE"},
        {"GetSkypeVersion", [](auto& c) { c.GetSkypeVersion(); }, "GET SKYPEVERSION"},
        {"SetMute on", [](auto& c) { c.SetMute(true); }, "SET MUTE ON"},
        {"SetMute off", [](auto& c) { c.SetMute(false); }, "SET MUTE OFF"},
        {"Call", [](auto& c) { c.Call("echo123"); }, "CALL echo123"},
        {"Call empty", [](auto& c) { c.Call(""); }, "CALL "},
        {"Call unchanged", [](auto& c) { c.Call(" +49 30 \xe4 "); }, "CALL  +49 30 \xe4 "},
        {"SendMsg", [](auto& c) { c.SendMsg("echo123", "hi  there"); }, "MESSAGE echo123 hi  there"},
        {"SendMsg empty", [](auto& c) { c.SendMsg("echo123", ""); }, "MESSAGE echo123 "},
        {"AddContactDialog", [](auto& c) { c.AddContactDialog(); }, "OPEN ADDAFRIEND"},
        {"IMDialog", [](auto& c) { c.IMDialog("echo123", "hello you"); }, "OPEN IM echo123 hello you"},
        {"IMDialog empty", [](auto& c) { c.IMDialog("echo123", ""); }, "OPEN IM echo123 "},
        {"OpenChat", [](auto& c) { c.OpenChat("#a/$b;1"); }, "OPEN CHAT #a/$b;1"},
        {"FocusSkype", [](auto& c) { c.FocusSkype(); }, "FOCUS"},
        // Search.
        {"Search friends", [](auto& c) { c.Search(stFriends, ""); }, "SEARCH FRIENDS ", all,
         "Searchtype \"FRIENDS" + kSupported, true},
        {"Search messages", [](auto& c) { c.Search(stMessages, "x"); }, "SEARCH MESSAGES x", p12,
         "Searchtype \"MESSAGES" + kSupported, true},
        {"Search missed messages", [](auto& c) { c.Search(stMissedMessages, "x"); }, "SEARCH MISSEDMESSAGES x", all},
        {"Search chats", [](auto& c) { c.Search(stChats, "a b"); }, "SEARCH CHATS a b", p34,
         "Searchtype \"CHATS" + kSupported, true},
        {"Search active chats", [](auto& c) { c.Search(stActiveChats, ""); }, "SEARCH ACTIVECHATS ", p4,
         "Searchtype \"ACTIVECHATS" + kSupported, true},
        // Property queries.
        {"Get user", [](auto& c) { c.GetProperty(std::string("echo123"), upFullname); }, "GET USER echo123 FULLNAME"},
        {"Get user, value outside the table",
         [](auto& c) { c.GetProperty(std::string("echo123"), static_cast<TSkypeUserProperty>(20)); }, "", none,
         "User property \"" + kSupported, true},
        {"Get call", [](auto& c) { c.GetProperty(12, cpStatus); }, "GET CALL 12 STATUS"},
        {"Get call, negative id", [](auto& c) { c.GetProperty(-5, cpType); }, "GET CALL -5 TYPE"},
        {"Get call seen", [](auto& c) { c.GetProperty(3, cpSeen); }, "", none, "Call property \"SEEN" + kSupported,
         true},
        {"Get call participants", [](auto& c) { c.GetProperty(3, cpConfParticipantsCount); },
         "GET CALL 3 CONF_PARTICIPANTS_COUNT", p4, "Call property \"CONF_PARTICIPANTS_COUNT" + kSupported, true},
        {"Get message", [](auto& c) { c.GetProperty(7, mpBody); }, "GET MESSAGE 7 BODY", p12,
         "Message property \"BODY" + kSupported, true},
        {"Get chat", [](auto& c) { c.GetProperty(std::string("#a/$b;1"), chTopic); }, "GET CHAT #a/$b;1 TOPIC", p34,
         "Chat property \"TOPIC" + kSupported, true},
        {"Get chat messages", [](auto& c) { c.GetProperty(std::string("#x"), chChatMessages); },
         "GET CHAT #x CHATMESSAGES", p4, "Chat property \"CHATMESSAGES" + kSupported, true},
        {"Get chat message", [](auto& c) { c.GetProperty(9, cmBody); }, "GET CHATMESSAGE 9 BODY", p34,
         "Chatmessage property \"BODY" + kSupported, true},
        {"Get chat message seen", [](auto& c) { c.GetProperty(9, cmSeen); }, "", none,
         "Chatmessage property \"SEEN" + kSupported, true},
        {"Get privilege", [](auto& c) { c.GetPrivilegeInfo(spSkypeOut); }, "GET PRIVILEGE SKYPEOUT"},
        {"Get privilege, value outside the table", [](auto& c) { c.GetPrivilegeInfo(static_cast<TSkypePrivilege>(1)); },
         "", none, "Privilege \"" + kSupported, true},
        {"Get profile", [](auto& c) { c.GetProfileInfo(spfPSTNBalance); }, "GET PROFILE PSTN_BALANCE", p4,
         "Profile \"PSTN_BALANCE" + kSupported, true},
        {"Get profile currency", [](auto& c) { c.GetProfileInfo(spfPSTNBalanceCurrency); },
         "GET PROFILE PSTN_BALANCE_CURRENCY", p4, "Profile \"PSTN_BALANCE_CURRENCY" + kSupported, true},
        // Settings.
        {"Set call status", [](auto& c) { c.SetProperty(12, cpStatus, "ONHOLD"); }, "SET CALL 12 STATUS ONHOLD"},
        {"Set call status empty", [](auto& c) { c.SetProperty(12, cpStatus, ""); }, "SET CALL 12 STATUS "},
        {"Set call seen", [](auto& c) { c.SetProperty(12, cpSeen, "x"); }, "SET CALL 12 SEEN x"},
        {"Set call join", [](auto& c) { c.SetProperty(12, cpJoinConference, "7"); }, "SET CALL 12 JOIN_CONFERENCE 7",
         p4, "Setting call property \"JOIN_CONFERENCE" + kSupported},
        {"Set call type", [](auto& c) { c.SetProperty(12, cpType, "x"); }, "", none,
         "Setting call property \"TYPE" + kSupported},
        {"Set message seen", [](auto& c) { c.SetProperty(7, mpSeen); }, "SET MESSAGE 7 SEEN", p12,
         "Setting message property \"SEEN" + kSupported},
        {"Set message body", [](auto& c) { c.SetProperty(7, mpBody); }, "", none,
         "Setting message property \"BODY" + kSupported},
        {"Set chat message seen", [](auto& c) { c.SetProperty(9, cmSeen); }, "SET CHATMESSAGE 9 SEEN", p34,
         "Setting chatmessage property \"SEEN" + kSupported},
        {"Set user status online", [](auto& c) { c.SetUserStatus(usOnline); }, "SET USERSTATUS ONLINE"},
        {"Set user status skypeme", [](auto& c) { c.SetUserStatus(usSkypeMe); }, "SET USERSTATUS SKYPEME", p234,
         "Setting Userstatus \"SKYPEME\" not possible (Protocol "},
        {"Set user status unknown", [](auto& c) { c.SetUserStatus(usUnknown); }, "", none,
         "Setting Userstatus \"UNKNOWN\" not possible (Protocol "},
        {"Set user status logged out", [](auto& c) { c.SetUserStatus(usLoggedOut); }, "", none,
         "Setting Userstatus \"LOGGEDOUT\" not possible (Protocol "},
    };
}

// Protocol numbers outside 1 to 4 are tested as the nearest of them, and
// their refusals name the number as it is.
int TestedAs(int protocol) { return protocol < 1 ? 1 : (protocol > 4 ? 4 : protocol); }

// Every row runs under every listed protocol, including -1, 0 and 7 outside the range, each in a
// fresh bed so no text or refusal carries over; for example "Search chats" under 7 is tested as 4
// and sent, while under 0 it is tested as 1 and refused with "(Protocol 0)".
TEST(Commands, TextOrRefusalUnderEveryProtocol) {
    for (const auto& c : Cases()) {
        for (int protocol : {-1, 0, 1, 2, 3, 4, 7}) {
            SCOPED_TRACE(std::string(c.name) + " under protocol " + std::to_string(protocol));
            SkypeTestBed bed;
            bed.Attach(protocol);
            std::vector<std::string> refusals;
            bed.control.OnNotSupportedError() = [&](std::string m) { refusals.push_back(m); };
            c.run(bed.control);
            // Membership is checked on the clamped number, while the refusal text below uses the
            // number as given.
            if (c.sentUnder.count(TestedAs(protocol))) {
                EXPECT_EQ(bed.client.Texts(), std::vector<std::string>{c.text});
                EXPECT_TRUE(refusals.empty());
            } else {
                EXPECT_TRUE(bed.client.Texts().empty());
                // Refused commands must send nothing and report exactly one refusal, ending with
                // the protocol as attached, for example "Protocol -1)".
                EXPECT_EQ(refusals, std::vector<std::string>{c.refusal + std::to_string(protocol) + ")"});
            }
        }
    }
}

// Each refused row runs while a blocking request is waiting, under the lowest protocol that
// refuses it, to show whether the refusal ends that request.
TEST(Commands, RefusedQueriesEndAWaitingRequestRefusedSettingsDoNot) {
    for (const auto& c : Cases()) {
        // Rows without a refusal text are never refused, so they have nothing to test here.
        if (c.refusal.empty()) continue;
        // The first protocol that refuses the command.
        int protocol = 1;
        while (c.sentUnder.count(protocol)) ++protocol;
        // protocol passes 4 only for rows that are sent under all four protocols but still carry a
        // refusal, such as "Search friends"; for "Get profile" (p4) the loop stops at 1.
        if (protocol > 4) continue;
        SCOPED_TRACE(std::string(c.name) + " under protocol " + std::to_string(protocol));
        SkypeTestBed bed;
        bed.Attach(protocol);
        int refusals = 0;
        bed.control.OnNotSupportedError() = [&](std::string) { ++refusals; };
        // The result is usUnknown when the refusal ended the waiting request and usOnline when the
        // request went on to its answer.
        const auto status = bed.RunDuringRequest([&] { c.run(bed.control); });
        EXPECT_EQ(refusals, 1);
        EXPECT_EQ(status, c.abortsRequest ? usUnknown : usOnline);
    }
}

// Without Attach nothing at all reaches the client, not even ungated commands, yet gated commands
// still report refusals, naming protocol -1.
TEST(Commands, DetachedCommandsSendNothingButRefusalsAreStillReported) {
    SkypeTestBed bed;
    std::vector<std::string> refusals;
    bed.control.OnNotSupportedError() = [&](std::string m) { refusals.push_back(m); };
    bed.control.GetUserStatus();
    bed.control.Call("echo123");
    bed.control.Search(stChats, "x");
    bed.control.SetUserStatus(usSkypeMe);
    EXPECT_TRUE(bed.client.Received().empty());
    EXPECT_EQ(refusals, (std::vector<std::string>{"Searchtype \"CHATS\" not supported (Protocol -1)",
                                                  "Setting Userstatus \"SKYPEME\" not possible (Protocol -1)"}));
}

// The PROTOCOL 3 reply replaces the 4 asked for at attach, so the PSTN_BALANCE gate, which needs
// 4, refuses under 3.
TEST(Commands, TheGrantedProtocolDecidesTheGate) {
    SkypeTestBed bed;
    bed.Attach(4);
    bed.Receive("PROTOCOL 3");
    std::vector<std::string> refusals;
    bed.control.OnNotSupportedError() = [&](std::string m) { refusals.push_back(m); };
    bed.control.GetProfileInfo(spfPSTNBalance);
    EXPECT_EQ(refusals, std::vector<std::string>{"Profile \"PSTN_BALANCE\" not supported (Protocol 3)"});
}

// The exception from the refusal handler leaves Search; the refused command sent nothing, and the
// next command is sent as usual, so the control is still usable afterwards.
TEST(Commands, ARefusalHandlersExceptionPassesThrough) {
    SkypeTestBed bed;
    bed.Attach(3);
    bool fail = true;
    bed.control.OnNotSupportedError() = [&](std::string) {
        if (fail) throw std::runtime_error("handler");
    };
    EXPECT_THROW(bed.control.Search(stMessages, "x"), std::runtime_error);
    fail = false;
    bed.control.Search(stFriends, "x");
    EXPECT_EQ(bed.client.Texts(), std::vector<std::string>{"SEARCH FRIENDS x"});
}

}  // namespace
