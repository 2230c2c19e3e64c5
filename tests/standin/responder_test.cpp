// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in's answers: each case runs a few set-up commands on a fresh
// responder, then one command, and compares the replies.

#include "tools/skype-standin/command_responder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tolvane::phone {
namespace {

// Drives CommandResponder, which takes one text command at a time and returns its reply lines,
// through a table of cases and two plain tests. Each table case builds a fresh responder for the
// handle tolvane.operator with highest protocol 8 and a clock fixed at kNow, sends the set-up
// commands and drops their replies, then compares every reply line of one command. State kept
// between commands, such as call ids and statuses, user status, mute, audio devices, display
// names, read messages and the agreed protocol, is checked by putting the changing command in
// setup and the reading command last. The plain tests check the protocol before any PROTOCOL
// command and that the handle given to the constructor is the one reported.
constexpr std::int64_t kNow = 1700050000;
// The chat name the responder reports for its built-in chat with echo123; chat and chat-message
// replies must carry it character for character, so it is kept in one place and joined into
// commands and expected replies.
const std::string kEchoChat = "#tolvane.operator/$echo123;5f1c0a0000000001";

// One table row: its name, the commands that set up state, the command under test and the exact
// replies expected.
struct ResponderCase {
    // Becomes the GoogleTest test name through the lambda at the end of the table, so each name
    // must be unique and hold only letters, digits and underscores.
    std::string name;
    // Replies to these are ignored; only the state they leave matters.
    std::vector<std::string> setup;
    std::string command;
    // Compared as a whole vector, so the number and order of lines count, not just their content.
    std::vector<std::string> replies;
};

// Printing only the command keeps failure output short and shows which line was sent.
std::ostream& operator<<(std::ostream& out, const ResponderCase& c) { return out << c.command; }

class ResponderTable : public ::testing::TestWithParam<ResponderCase> {};

TEST_P(ResponderTable, Replies) {
    const auto& c = GetParam();
    // The fixed clock makes call timestamps predictable: a call placed here reports TIMESTAMP
    // 1700050000. The highest protocol 8 is what PROTOCOL requests are clamped to.
    CommandResponder responder("tolvane.operator", 8, [] { return kNow; });
    // Setup runs in order, so later set-up commands see the state of earlier ones; for example
    // HangUpTwice finishes call 1 before the command under test finishes it again.
    for (const auto& command : c.setup) responder.Respond(command);
    // Trailing spaces are part of a reply: an empty user property comes back as "USER echo123
    // PHONE_HOME " with its space, while a search with no results is just "USERS" with none.
    EXPECT_EQ(responder.Respond(c.command), c.replies);
}

// The most common setup: one call to echo123, which gets call id 1 and ends RINGING.
const std::vector<std::string> kCallEcho{"CALL echo123"};

// Behaviour pinned by the table: PROTOCOL answers the request clamped into 1 to 8 (9 gives 8, -1
// gives 1); commands are case-sensitive, and blank lines give error 1; each comma-separated CALL
// target gets the next call id with UNPLACED, ROUTING and RINGING lines, and ids with leading
// zeros are read as numbers; hold needs INPROGRESS; messages 101 and 102 exist from the start, so
// the first sent message is 103, reported as CHATMESSAGE from protocol 3 on; the last argument
// names each test from its name field.
INSTANTIATE_TEST_SUITE_P(
    Commands, ResponderTable,
    ::testing::Values(
        // Announcement and liveness.
        ResponderCase{"Name", {}, "NAME Tolvane Record Server", {"OK"}},
        ResponderCase{"NameEmpty", {}, "NAME ", {"OK"}},
        ResponderCase{"ProtocolBelowHighest", {}, "PROTOCOL 4", {"PROTOCOL 4"}},
        ResponderCase{"ProtocolAboveHighest", {}, "PROTOCOL 9", {"PROTOCOL 8"}},
        ResponderCase{"ProtocolNegative", {}, "PROTOCOL -1", {"PROTOCOL 1"}},
        ResponderCase{"ProtocolNotANumber", {}, "PROTOCOL four", {"ERROR 27 Invalid version number"}},
        ResponderCase{"ProtocolMissing", {}, "PROTOCOL", {"ERROR 27 Invalid version number"}},
        ResponderCase{"Ping", {}, "PING", {"PONG"}},
        ResponderCase{"PingWithWords", {}, "PING now", {"ERROR 1 General syntax error"}},
        ResponderCase{"Empty", {}, "", {"ERROR 1 General syntax error"}},
        ResponderCase{"OnlySpaces", {}, "   ", {"ERROR 1 General syntax error"}},
        ResponderCase{"Unknown", {}, "DANCE", {"ERROR 2 Unknown command"}},
        ResponderCase{"LowerCase", {}, "ping", {"ERROR 2 Unknown command"}},
        ResponderCase{"Focus", {}, "FOCUS", {"FOCUS"}},

        // Calls: ids from 1, three status notifications each.
        ResponderCase{
            "Call", {}, "CALL echo123", {"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING", "CALL 1 STATUS RINGING"}},
        ResponderCase{"SecondCall",
                      kCallEcho,
                      "CALL anna.hartmann",
                      {"CALL 2 STATUS UNPLACED", "CALL 2 STATUS ROUTING", "CALL 2 STATUS RINGING"}},
        ResponderCase{"Conference",
                      {},
                      "CALL echo123, dr.lindqvist",
                      {"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING", "CALL 1 STATUS RINGING",
                       "CALL 2 STATUS UNPLACED", "CALL 2 STATUS ROUTING", "CALL 2 STATUS RINGING"}},
        ResponderCase{"ConferenceId", {"CALL echo123, dr.lindqvist"}, "GET CALL 2 CONF_ID", {"CALL 2 CONF_ID 1"}},
        ResponderCase{"CallEmptyTarget", {}, "CALL ", {"ERROR 4 Empty target not allowed"}},
        ResponderCase{"CallBadHandle", {}, "CALL echo!23", {"ERROR 34 Invalid user handle"}},
        ResponderCase{"CallPartner", kCallEcho, "GET CALL 1 PARTNER_HANDLE", {"CALL 1 PARTNER_HANDLE echo123"}},
        ResponderCase{"CallPartnerName",
                      kCallEcho,
                      "GET CALL 1 PARTNER_DISPNAME",
                      {"CALL 1 PARTNER_DISPNAME Echo / Sound Test Service"}},
        ResponderCase{"CallStatus", kCallEcho, "GET CALL 1 STATUS", {"CALL 1 STATUS RINGING"}},
        ResponderCase{"CallTimestamp", kCallEcho, "GET CALL 1 TIMESTAMP", {"CALL 1 TIMESTAMP 1700050000"}},
        ResponderCase{"CallLeadingZeros", kCallEcho, "GET CALL 001 TYPE", {"CALL 1 TYPE OUTGOING_P2P"}},
        ResponderCase{"PhoneCall", {"CALL +3726123456"}, "GET CALL 1 TYPE", {"CALL 1 TYPE OUTGOING_PSTN"}},
        ResponderCase{"CallNegativeId", kCallEcho, "GET CALL -5 TYPE", {"ERROR 11 Invalid call id"}},
        ResponderCase{"CallUnknown", kCallEcho, "GET CALL 9 STATUS", {"ERROR 12 Unknown call"}},
        ResponderCase{"CallSetOnly", kCallEcho, "GET CALL 1 DTMF", {"ERROR 13 Invalid PROP"}},
        ResponderCase{"CallBadProperty", kCallEcho, "GET CALL 1 COLOUR", {"ERROR 13 Invalid PROP"}},
        ResponderCase{"HangUp", kCallEcho, "SET CALL 1 STATUS FINISHED", {"CALL 1 STATUS FINISHED"}},
        ResponderCase{"HangUpTwice",
                      {"CALL echo123", "SET CALL 1 STATUS FINISHED"},
                      "SET CALL 1 STATUS FINISHED",
                      {"ERROR 24 Cannot hangup inactive call"}},
        ResponderCase{
            "HoldRinging", kCallEcho, "SET CALL 1 STATUS ONHOLD", {"ERROR 22 Cannot hold this call at the moment"}},
        ResponderCase{"HoldInProgress",
                      {"CALL echo123", "SET CALL 1 STATUS INPROGRESS"},
                      "SET CALL 1 STATUS ONHOLD",
                      {"CALL 1 STATUS ONHOLD"}},
        ResponderCase{"ResumeFinished",
                      {"CALL echo123", "SET CALL 1 STATUS FINISHED"},
                      "SET CALL 1 STATUS INPROGRESS",
                      {"ERROR 23 Cannot resume this call at the moment"}},
        ResponderCase{
            "SetStatusUnknown", kCallEcho, "SET CALL 1 STATUS DANCING", {"ERROR 21 Unknown/disallowed call prop"}},
        ResponderCase{"SetStatusEmpty", kCallEcho, "SET CALL 1 STATUS ", {"ERROR 21 Unknown/disallowed call prop"}},
        ResponderCase{"Dtmf", kCallEcho, "SET CALL 1 DTMF 5", {"CALL 1 DTMF 5"}},
        ResponderCase{"DtmfBad", kCallEcho, "SET CALL 1 DTMF 55", {"ERROR 21 Unknown/disallowed call prop"}},
        ResponderCase{"CallSeen", kCallEcho, "SET CALL 1 SEEN", {"CALL 1 SEEN TRUE"}},
        ResponderCase{"JoinConference",
                      {"CALL echo123", "CALL anna.hartmann"},
                      "SET CALL 2 JOIN_CONFERENCE 1",
                      {"CALL 2 CONF_ID 1"}},
        ResponderCase{"SetCallBadId", kCallEcho, "SET CALL x STATUS FINISHED", {"ERROR 19 Invalid call id"}},
        ResponderCase{"SetCallUnknown", kCallEcho, "SET CALL 3 STATUS FINISHED", {"ERROR 20 Unknown call"}},

        // Users.
        ResponderCase{
            "UserFullname", {}, "GET USER echo123 FULLNAME", {"USER echo123 FULLNAME Echo / Sound Test Service"}},
        ResponderCase{"UserOnline", {}, "GET USER dr.lindqvist ONLINESTATUS", {"USER dr.lindqvist ONLINESTATUS AWAY"}},
        ResponderCase{"UserEmptyValue", {}, "GET USER echo123 PHONE_HOME", {"USER echo123 PHONE_HOME "}},
        ResponderCase{"UserBuddy", {}, "GET USER anna.berg BUDDYSTATUS", {"USER anna.berg BUDDYSTATUS 1"}},
        ResponderCase{"UserUnknown", {}, "GET USER nobody.here FULLNAME", {"ERROR 9 Unknown user"}},
        ResponderCase{"UserMissing", {}, "GET USER", {"ERROR 8 Invalid user handle"}},
        ResponderCase{"UserBadProperty", {}, "GET USER echo123 COLOUR", {"ERROR 10 Invalid PROP"}},
        ResponderCase{
            "UserDisplayName", {}, "SET USER echo123 DISPLAYNAME Echo Test", {"USER echo123 DISPLAYNAME Echo Test"}},
        ResponderCase{"UserDisplayNameUsed",
                      {"SET USER echo123 DISPLAYNAME Echo", "CALL echo123"},
                      "GET CALL 1 PARTNER_DISPNAME",
                      {"CALL 1 PARTNER_DISPNAME Echo"}},
        ResponderCase{"UserBlockBadValue", {}, "SET USER echo123 ISBLOCKED MAYBE", {"ERROR 33 Invalid parameter"}},
        ResponderCase{"UserReadOnly", {}, "SET USER echo123 FULLNAME Someone", {"ERROR 10 Invalid PROP"}},

        // The signed-in user and the client.
        ResponderCase{"UserStatus", {}, "GET USERSTATUS", {"USERSTATUS ONLINE"}},
        ResponderCase{"SetUserStatus", {}, "SET USERSTATUS AWAY", {"USERSTATUS AWAY"}},
        ResponderCase{"UserStatusKept", {"SET USERSTATUS DND"}, "GET USERSTATUS", {"USERSTATUS DND"}},
        ResponderCase{"OwnOnlineStatus",
                      {"SET USERSTATUS NA"},
                      "GET USER tolvane.operator ONLINESTATUS",
                      {"USER tolvane.operator ONLINESTATUS NA"}},
        ResponderCase{"SetUserStatusLoggedOut", {}, "SET USERSTATUS LOGGEDOUT", {"ERROR 28 Unknown userstatus"}},
        ResponderCase{"ConnStatus", {}, "GET CONNSTATUS", {"CONNSTATUS ONLINE"}},
        ResponderCase{"ConnStatusOffline", {"SET USERSTATUS OFFLINE"}, "GET CONNSTATUS", {"CONNSTATUS OFFLINE"}},
        ResponderCase{"SetConnStatus", {}, "SET CONNSTATUS OFFLINE", {"ERROR 18 SET: invalid WHAT"}},
        ResponderCase{"AudioIn", {}, "GET AUDIO_IN", {"AUDIO_IN Microphone"}},
        ResponderCase{"SetAudioOut", {}, "SET AUDIO_OUT USB Headset", {"AUDIO_OUT USB Headset"}},
        ResponderCase{"AudioOutKept", {"SET AUDIO_OUT Headset"}, "GET AUDIO_OUT", {"AUDIO_OUT Headset"}},
        ResponderCase{"Mute", {}, "GET MUTE", {"MUTE OFF"}}, ResponderCase{"SetMute", {}, "SET MUTE ON", {"MUTE ON"}},
        ResponderCase{"MuteKept", {"SET MUTE ON"}, "GET MUTE", {"MUTE ON"}},
        ResponderCase{"SetMuteLowerCase", {}, "SET MUTE on", {"ERROR 33 Invalid parameter"}},
        ResponderCase{"Privilege", {}, "GET PRIVILEGE SKYPEOUT", {"PRIVILEGE SKYPEOUT TRUE"}},
        ResponderCase{"PrivilegeUnknown", {}, "GET PRIVILEGE FLYING", {"ERROR 40 Unknown privilege"}},
        ResponderCase{"Balance", {}, "GET PROFILE PSTN_BALANCE", {"PROFILE PSTN_BALANCE 1250"}},
        ResponderCase{"Currency", {}, "GET PROFILE PSTN_BALANCE_CURRENCY", {"PROFILE PSTN_BALANCE_CURRENCY EUR"}},
        ResponderCase{"ProfileUnknown", {}, "GET PROFILE SHOE_SIZE", {"ERROR 551 Invalid profile property"}},
        ResponderCase{"SetMood", {}, "SET PROFILE MOOD_TEXT On call", {"PROFILE MOOD_TEXT On call"}},
        ResponderCase{"SetBalance", {}, "SET PROFILE PSTN_BALANCE 9999", {"ERROR 551 Invalid profile property"}},
        ResponderCase{"Version", {}, "GET SKYPEVERSION", {"SKYPEVERSION 3.8.0.188"}},
        ResponderCase{"CurrentUser", {}, "GET CURRENTUSERHANDLE", {"CURRENTUSERHANDLE tolvane.operator"}},
        ResponderCase{"GetUnknown", {}, "GET WEATHER", {"ERROR 7 GET: invalid WHAT"}},
        ResponderCase{"SetUnknown", {}, "SET WEATHER SUNNY", {"ERROR 18 SET: invalid WHAT"}},

        // Messages, chats and chat messages.
        ResponderCase{"MessageBody", {}, "GET MESSAGE 102 BODY", {"MESSAGE 102 BODY Call me to test your sound"}},
        ResponderCase{"MessageStatus", {}, "GET MESSAGE 102 STATUS", {"MESSAGE 102 STATUS RECEIVED"}},
        ResponderCase{"MessageSeen", {}, "SET MESSAGE 102 SEEN", {"MESSAGE 102 STATUS READ"}},
        ResponderCase{
            "MessageSeenKept", {"SET MESSAGE 102 SEEN"}, "GET MESSAGE 102 STATUS", {"MESSAGE 102 STATUS READ"}},
        ResponderCase{"MessageSetOther", {}, "SET MESSAGE 102 BODY x", {"ERROR 16 Invalid PROP"}},
        ResponderCase{"MessageUnknown", {}, "GET MESSAGE 999 BODY", {"ERROR 15 Unknown message"}},
        ResponderCase{"MessageBadId", {}, "GET MESSAGE x BODY", {"ERROR 14 Invalid message id"}},
        ResponderCase{"MessageBadProperty", {}, "GET MESSAGE 101 COLOUR", {"ERROR 16 Invalid PROP"}},
        ResponderCase{
            "ChatMessageFrom", {}, "GET CHATMESSAGE 101 FROM_HANDLE", {"CHATMESSAGE 101 FROM_HANDLE tolvane.operator"}},
        ResponderCase{"ChatMessageType", {}, "GET CHATMESSAGE 102 TYPE", {"CHATMESSAGE 102 TYPE SAID"}},
        ResponderCase{"ChatMessageChat", {}, "GET CHATMESSAGE 102 CHATNAME", {"CHATMESSAGE 102 CHATNAME " + kEchoChat}},
        ResponderCase{"ChatMessageSeen", {}, "SET CHATMESSAGE 102 SEEN", {"CHATMESSAGE 102 STATUS READ"}},
        ResponderCase{"ChatMembers",
                      {},
                      "GET CHAT " + kEchoChat + " MEMBERS",
                      {"CHAT " + kEchoChat + " MEMBERS tolvane.operator echo123"}},
        ResponderCase{"ChatMessageList",
                      {},
                      "GET CHAT " + kEchoChat + " CHATMESSAGES",
                      {"CHAT " + kEchoChat + " CHATMESSAGES 101, 102"}},
        ResponderCase{"ChatFriendlyName",
                      {},
                      "GET CHAT " + kEchoChat + " FRIENDLYNAME",
                      {"CHAT " + kEchoChat + " FRIENDLYNAME Echo / Sound Test Service"}},
        ResponderCase{"ChatUnknown", {}, "GET CHAT #nobody/$x;1 NAME", {"ERROR 105 Invalid chat name"}},
        ResponderCase{"SendMessage",
                      {},
                      "MESSAGE echo123 hello  there",
                      {"MESSAGE 103 STATUS SENDING", "MESSAGE 103 STATUS SENT"}},
        // Instant messages are reported as chat messages from protocol 3 on.
        ResponderCase{"SendMessageProtocol2",
                      {"PROTOCOL 2"},
                      "MESSAGE echo123 hi",
                      {"MESSAGE 103 STATUS SENDING", "MESSAGE 103 STATUS SENT"}},
        ResponderCase{"SendMessageProtocol3",
                      {"PROTOCOL 3"},
                      "MESSAGE echo123 hi",
                      {"CHATMESSAGE 103 STATUS SENDING", "CHATMESSAGE 103 STATUS SENT"}},
        ResponderCase{"SendMessageProtocol4",
                      {"PROTOCOL 4"},
                      "MESSAGE echo123 hi",
                      {"CHATMESSAGE 103 STATUS SENDING", "CHATMESSAGE 103 STATUS SENT"}},
        ResponderCase{"SentMessageBody",
                      {"MESSAGE echo123 hello  there"},
                      "GET MESSAGE 103 BODY",
                      {"MESSAGE 103 BODY hello  there"}},
        ResponderCase{"SentToNewChat",
                      {"MESSAGE anna.hartmann hi"},
                      "GET CHATMESSAGE 103 CHATNAME",
                      {"CHATMESSAGE 103 CHATNAME #tolvane.operator/$anna.hartmann;5f1c0a0000000002"}},
        ResponderCase{"SendMessageEmpty", {}, "MESSAGE echo123 ", {"ERROR 43 Cannot send empty message"}},
        ResponderCase{"SendMessageNoTarget", {}, "MESSAGE ", {"ERROR 26 Invalid user handle"}},

        // Searches.
        ResponderCase{"Friends", {}, "SEARCH FRIENDS", {"FRIENDS echo123, anna.hartmann, dr.lindqvist, ward7.nurses"}},
        ResponderCase{"FriendsTrailingBlank",
                      {},
                      "SEARCH FRIENDS ",
                      {"FRIENDS echo123, anna.hartmann, dr.lindqvist, ward7.nurses"}},
        ResponderCase{"FriendsWithTarget", {}, "SEARCH FRIENDS anna", {"ERROR 29 SEARCH: target not allowed"}},
        ResponderCase{"Users", {}, "SEARCH USERS anna", {"USERS anna.hartmann, anna.berg"}},
        ResponderCase{"UsersByName", {}, "SEARCH USERS sound test", {"USERS echo123"}},
        ResponderCase{"UsersNone", {}, "SEARCH USERS zebra", {"USERS"}},
        ResponderCase{"UsersNoTarget", {}, "SEARCH USERS ", {"ERROR 4 Empty target not allowed"}},
        ResponderCase{"CallsNone", {}, "SEARCH CALLS ", {"CALLS"}},
        ResponderCase{"Calls", {"CALL echo123", "CALL anna.hartmann"}, "SEARCH CALLS", {"CALLS 1, 2"}},
        ResponderCase{
            "CallsOfTarget", {"CALL echo123", "CALL anna.hartmann"}, "SEARCH CALLS anna.hartmann", {"CALLS 2"}},
        ResponderCase{"ActiveCalls",
                      {"CALL echo123", "CALL anna.hartmann", "SET CALL 1 STATUS FINISHED"},
                      "SEARCH ACTIVECALLS",
                      {"CALLS 2"}},
        ResponderCase{"MissedCalls", kCallEcho, "SEARCH MISSEDCALLS", {"MISSEDCALLS"}},
        ResponderCase{"Messages", {}, "SEARCH MESSAGES", {"MESSAGES 101, 102"}},
        ResponderCase{"MissedMessages", {}, "SEARCH MISSEDMESSAGES", {"MISSEDMESSAGES 102"}},
        ResponderCase{"MissedMessagesRead", {"SET MESSAGE 102 SEEN"}, "SEARCH MISSEDMESSAGES", {"MISSEDMESSAGES"}},
        ResponderCase{"Chats", {}, "SEARCH CHATS", {"CHATS " + kEchoChat}},
        ResponderCase{"MissedChats", {}, "SEARCH MISSEDCHATS", {"CHATS " + kEchoChat}},
        ResponderCase{"BookmarkedChats", {}, "SEARCH BOOKMARKEDCHATS", {"CHATS"}},
        ResponderCase{"SearchChatMessages", {}, "SEARCH CHATMESSAGES", {"CHATMESSAGES 101, 102"}},
        ResponderCase{"MissedChatMessages", {}, "SEARCH MISSEDCHATMESSAGES", {"CHATMESSAGES 102"}},
        ResponderCase{"SearchUnknown", {}, "SEARCH PLANETS", {"ERROR 3 Search: unknown WHAT"}},

        // Dialogs: the client echoes what it opened.
        ResponderCase{"AddFriend", {}, "OPEN ADDAFRIEND", {"OPEN ADDAFRIEND"}},
        ResponderCase{"InstantMessage", {}, "OPEN IM echo123 call me  back", {"OPEN IM echo123 call me  back"}},
        ResponderCase{"InstantMessageEmpty", {}, "OPEN IM echo123 ", {"OPEN IM echo123"}},
        ResponderCase{"InstantMessageNoUser", {}, "OPEN IM ", {"ERROR 8 Invalid user handle"}},
        ResponderCase{"OpenChat", {}, "OPEN CHAT " + kEchoChat, {"OPEN CHAT " + kEchoChat}},
        ResponderCase{"OpenChatUnknown", {}, "OPEN CHAT #none", {"ERROR 105 Invalid chat name"}},
        ResponderCase{"OpenUnknown", {}, "OPEN GARAGE", {"ERROR 69 Invalid open what"}}),
    [](const ::testing::TestParamInfo<ResponderCase>& info) { return info.param.name; });

// Built without a clock argument, unlike the table cases.
TEST(CommandResponder, ProtocolIsOneUntilNegotiated) {
    // The highest protocol here is 3, so any larger request is cut down to 3.
    CommandResponder responder("tolvane.operator", 3);
    // Before any PROTOCOL command the responder works at protocol 1, whatever its highest
    // protocol.
    EXPECT_EQ(responder.Protocol(), 1);
    // A request for 5 is above the highest, 3, so the agreed protocol becomes 3, as the next check
    // shows.
    responder.Respond("PROTOCOL 5");
    EXPECT_EQ(responder.Protocol(), 3);
}

// The handle given to the constructor replaces the default user everywhere it is reported.
TEST(CommandResponder, CurrentUserComesFromTheOptions) {
    CommandResponder responder("night.shift", 8);
    // Asked directly, the responder reports the constructor's handle.
    EXPECT_EQ(responder.Respond("GET CURRENTUSERHANDLE"), std::vector<std::string>{"CURRENTUSERHANDLE night.shift"});
    // Chat message 101 is sent by the current user, so its FROM_HANDLE follows the constructor's
    // handle too; stored history names the user given at construction rather than a fixed one.
    EXPECT_EQ(responder.Respond("GET CHATMESSAGE 101 FROM_HANDLE"),
              std::vector<std::string>{"CHATMESSAGE 101 FROM_HANDLE night.shift"});
}

}  // namespace
}  // namespace tolvane::phone
