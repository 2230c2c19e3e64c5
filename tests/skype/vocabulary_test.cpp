// SPDX-License-Identifier: GPL-3.0-or-later
// Every wire word and every permission bit of the vocabulary, checked against
// an independent table of the protocol's words and the protocols (1-4) that
// may read and write each value.

#include "skype/skype_control_const.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tolvane::skype;

namespace {

// One value: its word, then the protocols whose read (search) and write sets
// hold it, written as digits ("1234", "4", "" for none).
struct Entry {
    // The protocol's wire word for this value.
    const char* word;
    // The protocols whose read (search) set holds this value, as digits.
    const char* readable;
    // The protocols whose write set holds this value, as digits.
    const char* writeable;
};

// It turns each table's enum into plain ordinals, so that one loop can check every vocabulary the
// same way.
struct Vocabulary {
    const char* name;
    std::vector<Entry> entries;
    // Words and permissions as the component sees them, by ordinal.
    std::function<std::string(unsigned)> wordOf;
    std::function<unsigned(std::string_view)> valueOf;
    std::function<bool(unsigned, int)> readable;
    std::function<bool(unsigned, int)> writeable;
};

// The lambdas hold the table and both permission sets by reference, so these must outlive the
// Vocabulary. All callers pass namespace-scope constants.
template <class E, std::size_t N>
Vocabulary Make(const char* name, const WordTable<N>& table, const PermissionSet& read, const PermissionSet& write,
                std::vector<Entry> entries) {
    return Vocabulary{name,
                      std::move(entries),
                      [&table](unsigned o) { return std::string(WordOf(table, static_cast<E>(o))); },
                      [&table](std::string_view w) { return static_cast<unsigned>(ValueOf<E>(table, w)); },
                      [&read](unsigned o, int p) { return Permitted(read, static_cast<E>(o), p); },
                      [&write](unsigned o, int p) { return Permitted(write, static_cast<E>(o), p); }};
}

// Stands in as the write set for search types, which have none, so every write check on them must
// come out false.
const PermissionSet kNone{0, 0, 0, 0};

// Each list must follow enum order, because the test uses an entry's position in the list as its
// ordinal.
std::vector<Vocabulary> AllVocabularies() {
    return {
        Make<TSkypeUserStatus>("user status", USERSTATUS_STR, READABLE_USERSTATUS, WRITEABLE_USERSTATUS,
                               {{"UNKNOWN", "1234", ""},
                                {"ONLINE", "1234", "1234"},
                                {"OFFLINE", "1234", "1234"},
                                {"AWAY", "1234", "1234"},
                                {"NA", "1234", "1234"},
                                {"DND", "1234", "1234"},
                                {"INVISIBLE", "1234", "1234"},
                                {"LOGGEDOUT", "1234", ""},
                                {"SKYPEME", "234", "234"}}),
        Make<TSkypeConnStatus>("connection status", CONNSTATUS_STR, READABLE_CONNSTATUS, WRITEABLE_CONNSTATUS,
                               {{"OFFLINE", "1234", ""},
                                {"CONNECTING", "1234", ""},
                                {"PAUSING", "1234", ""},
                                {"ONLINE", "1234", ""},
                                {"LOGGEDOUT", "1234", ""}}),
        Make<TSkypeSearchType>("search type", SEARCHTYPE_STR, SEARCHABLE_TYPE, kNone,
                               {{"USERS", "1234", ""},
                                {"FRIENDS", "1234", ""},
                                {"CALLS", "1234", ""},
                                {"ACTIVECALLS", "1234", ""},
                                {"MISSEDCALLS", "1234", ""},
                                {"MESSAGES", "12", ""},
                                {"MISSEDMESSAGES", "1234", ""},
                                {"CHATS", "34", ""},
                                {"ACTIVECHATS", "4", ""},
                                {"MISSEDCHATS", "4", ""},
                                {"RECENTCHATS", "4", ""},
                                {"BOOKMARKEDCHATS", "4", ""},
                                {"CHATMESSAGES", "34", ""},
                                {"MISSEDCHATMESSAGES", "34", ""}}),
        Make<TSkypeUserProperty>("user property", USERPROPERTY_STR, READABLE_USERPROPERTY, WRITEABLE_USERPROPERTY,
                                 {{"HANDLE", "1234", ""},       {"FULLNAME", "1234", ""},
                                  {"BIRTHDAY", "1234", ""},     {"SEX", "1234", ""},
                                  {"LANGUAGE", "1234", ""},     {"COUNTRY", "1234", ""},
                                  {"PROVINCE", "1234", ""},     {"CITY", "1234", ""},
                                  {"PHONE_HOME", "1234", ""},   {"PHONE_OFFICE", "1234", ""},
                                  {"PHONE_MOBILE", "1234", ""}, {"HOMEPAGE", "1234", ""},
                                  {"ABOUT", "1234", ""},        {"HASCALLEQUIPMENT", "1234", ""},
                                  {"BUDDYSTATUS", "1234", ""},  {"ISAUTHORIZED", "1234", ""},
                                  {"ISBLOCKED", "1234", ""},    {"DISPLAYNAME", "1234", ""},
                                  {"ONLINESTATUS", "1234", ""}, {"LASTONLINETIMESTAMP", "1234", ""}}),
        Make<TSkypeCallProperty>("call property", CALLPROPERTY_STR, READABLE_CALLPROPERTY, WRITEABLE_CALLPROPERTY,
                                 {{"TIMESTAMP", "1234", ""},
                                  {"PARTNER_HANDLE", "1234", ""},
                                  {"PARTNER_DISPNAME", "1234", ""},
                                  {"CONF_ID", "1234", ""},
                                  {"JOIN_CONFERENCE", "", "4"},
                                  {"CONF_PARTICIPANT", "4", ""},
                                  {"CONF_PARTICIPANTS_COUNT", "4", ""},
                                  {"TYPE", "1234", ""},
                                  {"STATUS", "1234", "1234"},
                                  {"FAILUREREASON", "1234", ""},
                                  {"SUBJECT", "1234", ""},
                                  {"PSTN_NUMBER", "1234", ""},
                                  {"DURATION", "1234", ""},
                                  {"SEEN", "", "1234"},
                                  {"DTMF", "", "1234"},
                                  {"PSTN_STATUS", "1234", ""}}),
        Make<TSkypeMessageProperty>("message property", MESSAGEPROPERTY_STR, READABLE_MESSAGEPROPERTY,
                                    WRITEABLE_MESSAGEPROPERTY,
                                    {{"TIMESTAMP", "12", ""},
                                     {"PARTNER_HANDLE", "12", ""},
                                     {"PARTNER_DISPNAME", "12", ""},
                                     {"CONF_ID", "12", ""},
                                     {"TYPE", "12", ""},
                                     {"STATUS", "12", ""},
                                     {"SEEN", "", "12"},
                                     {"FAILUREREASON", "12", ""},
                                     {"BODY", "12", ""}}),
        Make<TSkypeChatProperty>("chat property", CHATPROPERTY_STR, READABLE_CHATPROPERTY, WRITEABLE_CHATPROPERTY,
                                 {{"NAME", "34", ""},
                                  {"TIMESTAMP", "34", ""},
                                  {"ADDER", "34", ""},
                                  {"STATUS", "34", ""},
                                  {"POSTERS", "34", ""},
                                  {"MEMBERS", "34", ""},
                                  {"TOPIC", "34", ""},
                                  {"CHATMESSAGES", "4", ""},
                                  {"ACTIVEMEMBERS", "34", ""},
                                  {"FRIENDLYNAME", "34", ""}}),
        Make<TSkypeChatMsgProperty>("chat message property", CHATMSGPROPERTY_STR, READABLE_CHATMSGPROPERTY,
                                    WRITEABLE_CHATMSGPROPERTY,
                                    {{"CHATNAME", "34", ""},
                                     {"TIMESTAMP", "34", ""},
                                     {"FROM_HANDLE", "34", ""},
                                     {"FROM_DISPNAME", "34", ""},
                                     {"TYPE", "34", ""},
                                     {"USERS", "34", ""},
                                     {"LEAVEREASON", "34", ""},
                                     {"BODY", "34", ""},
                                     {"STATUS", "34", ""},
                                     {"SEEN", "", "34"}}),
        Make<TSkypePrivilege>("privilege", PRIVILEGE_STR, READABLE_PRIVILEGE, WRITEABLE_PRIVILEGE,
                              {{"SKYPEOUT", "1234", ""}}),
        Make<TSkypeProfile>("profile", PROFILE_STR, READABLE_PROFILE, WRITEABLE_PROFILE,
                            {{"PSTN_BALANCE", "4", ""}, {"PSTN_BALANCE_CURRENCY", "4", ""}}),
    };
}

// Checks whether the digit for p appears in the list. For example, "234" with p = 1 looks for '1',
// finds none, and gives false.
bool Lists(const char* protocols, int p) {
    return std::string(protocols).find(static_cast<char>('0' + p)) != std::string::npos;
}

}  // namespace

// For each value, the word must map to its ordinal and the ordinal back to its word, and the read
// and write bits for protocols 1 to 4 must match the table's digits.
TEST(Vocabulary, EveryWordAndPermissionBitMatchesTheProtocol) {
    for (const auto& v : AllVocabularies()) {
        SCOPED_TRACE(v.name);
        for (unsigned ordinal = 0; ordinal < v.entries.size(); ++ordinal) {
            const Entry& e = v.entries[ordinal];
            SCOPED_TRACE(e.word);
            // The word the component gives for this ordinal must be exactly the table's word.
            EXPECT_EQ(v.wordOf(ordinal), e.word);
            // Looking up the word must give back the same ordinal.
            EXPECT_EQ(v.valueOf(e.word), ordinal);
            for (int p = 1; p <= 4; ++p) {
                EXPECT_EQ(v.readable(ordinal, p), Lists(e.readable, p)) << "protocol " << p;
                EXPECT_EQ(v.writeable(ordinal, p), Lists(e.writeable, p)) << "protocol " << p;
            }
            // No bit beyond the table's values is ever set.
            for (int p = 1; p <= 4; ++p) {
                // The ordinal just past the last value must be permitted for no protocol, in
                // either set.
                EXPECT_FALSE(v.readable(static_cast<unsigned>(v.entries.size()), p));
                EXPECT_FALSE(v.writeable(static_cast<unsigned>(v.entries.size()), p));
            }
        }
    }
}

// The same word in two tables, such as ONLINE or CHATMESSAGES, maps to each table's own value.
TEST(Vocabulary, WordsMatchExactlyAndUnknownWordsGiveTheFirstValue) {
    EXPECT_EQ(ValueOf<TSkypeUserStatus>(USERSTATUS_STR, "ONLINE"), usOnline);
    EXPECT_EQ(ValueOf<TSkypeConnStatus>(CONNSTATUS_STR, "ONLINE"), csOnline);
    EXPECT_EQ(ValueOf<TSkypeUserStatus>(USERSTATUS_STR, "LOGGEDOUT"), usLoggedOut);
    EXPECT_EQ(ValueOf<TSkypeConnStatus>(CONNSTATUS_STR, "LOGGEDOUT"), csLoggedOut);
    EXPECT_EQ(ValueOf<TSkypeSearchType>(SEARCHTYPE_STR, "CHATMESSAGES"), stChatMsgs);
    EXPECT_EQ(ValueOf<TSkypeChatProperty>(CHATPROPERTY_STR, "CHATMESSAGES"), chChatMessages);
    EXPECT_EQ(ValueOf<TSkypeChatMsgProperty>(CHATMSGPROPERTY_STR, "USERS"), cmUsers);

    // Matching is exact. Changes of case, spaces at either end, an empty word and unknown words
    // all give the table's first value.
    for (const char* word : {"online", "Online", "ONLINE ", " ONLINE", "", "SKYPE"})
        EXPECT_EQ(ValueOf<TSkypeUserStatus>(USERSTATUS_STR, word), usUnknown) << '"' << word << '"';
    // Lower-case "status" is unknown, so it gives cpTimestamp, the first call property, and not
    // cpStatus.
    EXPECT_EQ(ValueOf<TSkypeCallProperty>(CALLPROPERTY_STR, "status"), cpTimestamp);
}

// Protocols below 1 are answered as protocol 1. SKYPEME is readable only in 2 to 4, so it gives
// false, and message BODY is readable in 1 and 2, so it gives true. The smallest int is written as
// -2147483647 - 1 because 2147483648 does not fit in an int.
TEST(Vocabulary, ProtocolsOutsideOneToFourAnswerAsTheNearestDefinedOne) {
    for (int p : {-1, 0, -2147483647 - 1}) {
        EXPECT_FALSE(Permitted(READABLE_USERSTATUS, usSkypeMe, p)) << p;
        EXPECT_TRUE(Permitted(READABLE_MESSAGEPROPERTY, mpBody, p)) << p;
    }
    // Protocols above 4 are answered as protocol 4. PSTN_BALANCE is readable only in protocol 4,
    // so it gives true, while MESSAGES is searchable only in 1 and 2, so it gives false.
    for (int p : {5, 8, 2147483647}) {
        EXPECT_TRUE(Permitted(READABLE_PROFILE, spfPSTNBalance, p)) << p;
        EXPECT_FALSE(Permitted(SEARCHABLE_TYPE, stMessages, p)) << p;
    }
}
