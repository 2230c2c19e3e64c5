// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The Skype API vocabulary: enumerations, their wire words, the per-protocol
// permission sets and the event types of TSkypeControl.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::skype {

// Each ordinal indexes USERSTATUS_STR and is a bit position in the status permission sets, so the
// enum, the table and the sets must keep the same order.
enum TSkypeUserStatus : std::uint8_t {
    usUnknown,
    usOnline,
    usOffline,
    usAway,
    usNA,
    usDND,
    usInvisible,
    usLoggedOut,
    usSkypeMe
};
enum TSkypeConnStatus : std::uint8_t { csOffline, csConnecting, csPausing, csOnline, csLoggedOut };
// Fourteen values, ordinals 0 to 13, all fitting in the 32-bit permission words.
enum TSkypeSearchType : std::uint8_t {
    stUsers,
    stFriends,
    stCalls,
    stActiveCalls,
    stMissedCalls,
    stMessages,
    stMissedMessages,
    stChats,
    stActiveChats,
    stMissedChats,
    stRecentChats,
    stBookmarkedChats,
    stChatMsgs,
    stMissedChatMsgs
};
enum TSkypeUserProperty : std::uint8_t {
    upHandle,
    upFullname,
    upBirthday,
    upSex,
    upLanguage,
    upCountry,
    upProvince,
    upCity,
    upPhoneHome,
    upPhoneOffice,
    upPhoneMobile,
    upHomepage,
    upAbout,
    upHasCallEquipment,
    upBuddyStatus,
    upIsAuthorized,
    upIsBlocked,
    upDisplayname,
    upOnlineStatus,
    upLastOnlineTimeStamp
};
// Sixteen values, in the same order as CALLPROPERTY_STR. Adding one in the middle shifts every
// later word and permission bit.
enum TSkypeCallProperty : std::uint8_t {
    cpTimestamp,
    cpPartnerHandle,
    cpPartnerDispname,
    cpConfId,
    cpJoinConference,
    cpConfParticipant,
    cpConfParticipantsCount,
    cpType,
    cpStatus,
    cpFailureReason,
    cpSubject,
    cpPSTNNumber,
    cpDuration,
    cpSeen,
    cpDTMF,
    cpPSTNStatus
};
enum TSkypeMessageProperty : std::uint8_t {
    mpTimestamp,
    mpPartnerHandle,
    mpPartnerDispname,
    mpConfId,
    mpType,
    mpStatus,
    mpSeen,
    mpFailureReason,
    mpBody
};
enum TSkypeChatProperty : std::uint8_t {
    chName,
    chTimestamp,
    chAdder,
    chStatus,
    chPosters,
    chMembers,
    chTopic,
    chChatMessages,
    chActiveMembers,
    chFriendlyname
};
enum TSkypeChatMsgProperty : std::uint8_t {
    cmChatname,
    cmTimestamp,
    cmFromHandle,
    cmFromDispname,
    cmType,
    cmUsers,
    cmLeaveReason,
    cmBody,
    cmStatus,
    cmSeen
};
// A single value, so spSkypeOut is ordinal 0 and bit 0.
enum TSkypePrivilege : std::uint8_t { spSkypeOut };
enum TSkypeProfile : std::uint8_t { spfPSTNBalance, spfPSTNBalanceCurrency };

// Word tables, indexed by ordinal.
template <std::size_t N>
using WordTable = std::array<std::string_view, N>;

// The array length equals the enum's value count. WordOf reads it by ordinal and ValueOf searches
// it by word.
inline constexpr WordTable<9> USERSTATUS_STR{"UNKNOWN", "ONLINE",    "OFFLINE",   "AWAY",   "NA",
                                             "DND",     "INVISIBLE", "LOGGEDOUT", "SKYPEME"};
// "OFFLINE" also appears in USERSTATUS_STR. Lookups search one table at a time, so the shared word
// never collides.
inline constexpr WordTable<5> CONNSTATUS_STR{"OFFLINE", "CONNECTING", "PAUSING", "ONLINE", "LOGGEDOUT"};
inline constexpr WordTable<14> SEARCHTYPE_STR{
    "USERS", "FRIENDS",     "CALLS",       "ACTIVECALLS", "MISSEDCALLS",     "MESSAGES",     "MISSEDMESSAGES",
    "CHATS", "ACTIVECHATS", "MISSEDCHATS", "RECENTCHATS", "BOOKMARKEDCHATS", "CHATMESSAGES", "MISSEDCHATMESSAGES"};
inline constexpr WordTable<20> USERPROPERTY_STR{
    "HANDLE",     "FULLNAME",         "BIRTHDAY",     "SEX",
    "LANGUAGE",   "COUNTRY",          "PROVINCE",     "CITY",
    "PHONE_HOME", "PHONE_OFFICE",     "PHONE_MOBILE", "HOMEPAGE",
    "ABOUT",      "HASCALLEQUIPMENT", "BUDDYSTATUS",  "ISAUTHORIZED",
    "ISBLOCKED",  "DISPLAYNAME",      "ONLINESTATUS", "LASTONLINETIMESTAMP"};
// Several words repeat in MESSAGEPROPERTY_STR, such as TIMESTAMP and TYPE. Each enum has its own
// table, so each word maps back to the right type.
inline constexpr WordTable<16> CALLPROPERTY_STR{"TIMESTAMP",
                                                "PARTNER_HANDLE",
                                                "PARTNER_DISPNAME",
                                                "CONF_ID",
                                                "JOIN_CONFERENCE",
                                                "CONF_PARTICIPANT",
                                                "CONF_PARTICIPANTS_COUNT",
                                                "TYPE",
                                                "STATUS",
                                                "FAILUREREASON",
                                                "SUBJECT",
                                                "PSTN_NUMBER",
                                                "DURATION",
                                                "SEEN",
                                                "DTMF",
                                                "PSTN_STATUS"};
inline constexpr WordTable<9> MESSAGEPROPERTY_STR{"TIMESTAMP", "PARTNER_HANDLE", "PARTNER_DISPNAME", "CONF_ID", "TYPE",
                                                  "STATUS",    "SEEN",           "FAILUREREASON",    "BODY"};
inline constexpr WordTable<10> CHATPROPERTY_STR{"NAME",          "TIMESTAMP",   "ADDER", "STATUS",
                                                "POSTERS",       "MEMBERS",     "TOPIC", "CHATMESSAGES",
                                                "ACTIVEMEMBERS", "FRIENDLYNAME"};
inline constexpr WordTable<10> CHATMSGPROPERTY_STR{"CHATNAME", "TIMESTAMP",   "FROM_HANDLE", "FROM_DISPNAME", "TYPE",
                                                   "USERS",    "LEAVEREASON", "BODY",        "STATUS",        "SEEN"};
inline constexpr WordTable<1> PRIVILEGE_STR{"SKYPEOUT"};
inline constexpr WordTable<2> PROFILE_STR{"PSTN_BALANCE", "PSTN_BALANCE_CURRENCY"};

// Permission constants: element p-1 is the set for protocol p, bit n the value
// with ordinal n.
using PermissionSet = std::array<std::uint32_t, 4>;

namespace detail {
// The set holding every ordinal from first to last.
constexpr std::uint32_t Span(unsigned first, unsigned last) {
    // Example: Span(1,6) sets bits 1 to 6, giving 126, and Span(0,4) gives 31. A first above last
    // gives 0. last must stay below 32, because the shift is on a 32-bit value.
    std::uint32_t bits = 0;
    for (unsigned n = first; n <= last; ++n) bits |= 1u << n;
    return bits;
}
constexpr std::uint32_t Bit(unsigned n) { return 1u << n; }
}  // namespace detail

// Protocol 1 reads UNKNOWN through LOGGEDOUT, and SKYPEME is added from protocol 2.
inline constexpr PermissionSet READABLE_USERSTATUS{detail::Span(0, 7), detail::Span(0, 8), detail::Span(0, 8),
                                                   detail::Span(0, 8)};
inline constexpr PermissionSet WRITEABLE_USERSTATUS{detail::Span(1, 6), detail::Span(1, 6) | detail::Bit(8),
                                                    detail::Span(1, 6) | detail::Bit(8),
                                                    detail::Span(1, 6) | detail::Bit(8)};
inline constexpr PermissionSet READABLE_CONNSTATUS{detail::Span(0, 4), detail::Span(0, 4), detail::Span(0, 4),
                                                   detail::Span(0, 4)};
// An all-zero set lets no value pass in any protocol.
inline constexpr PermissionSet WRITEABLE_CONNSTATUS{0, 0, 0, 0};
// Protocols 1 and 2 allow USERS through MISSEDMESSAGES. Protocol 3 drops MESSAGES and allows
// MISSEDMESSAGES, CHATS and the two chat-message searches. Protocol 4 allows everything except
// MESSAGES.
inline constexpr PermissionSet SEARCHABLE_TYPE{
    detail::Span(0, 6), detail::Span(0, 6), detail::Span(0, 4) | detail::Bit(6) | detail::Bit(7) | detail::Span(12, 13),
    detail::Span(0, 4) | detail::Span(6, 13)};
inline constexpr PermissionSet READABLE_USERPROPERTY{detail::Span(0, 19), detail::Span(0, 19), detail::Span(0, 19),
                                                     detail::Span(0, 19)};
inline constexpr PermissionSet WRITEABLE_USERPROPERTY{0, 0, 0, 0};
namespace detail {
// Call properties readable in every protocol: all but JOIN_CONFERENCE, the two
// conference-participant ones, SEEN and DTMF.
constexpr std::uint32_t kCallReadable13 = Span(0, 3) | Span(7, 12) | Bit(15);
}  // namespace detail
// Protocol 4 adds CONF_PARTICIPANT and CONF_PARTICIPANTS_COUNT to the shared set.
inline constexpr PermissionSet READABLE_CALLPROPERTY{detail::kCallReadable13, detail::kCallReadable13,
                                                     detail::kCallReadable13,
                                                     detail::kCallReadable13 | detail::Span(5, 6)};
// Bit 8 is STATUS, 13 to 14 are SEEN and DTMF, and bit 4 is JOIN_CONFERENCE from protocol 4.
inline constexpr PermissionSet WRITEABLE_CALLPROPERTY{
    detail::Bit(8) | detail::Span(13, 14), detail::Bit(8) | detail::Span(13, 14), detail::Bit(8) | detail::Span(13, 14),
    detail::Bit(4) | detail::Bit(8) | detail::Span(13, 14)};
// Bit 6, SEEN, is left out; protocols 3 and 4 read nothing.
inline constexpr PermissionSet READABLE_MESSAGEPROPERTY{detail::Span(0, 5) | detail::Span(7, 8),
                                                        detail::Span(0, 5) | detail::Span(7, 8), 0, 0};
inline constexpr PermissionSet WRITEABLE_MESSAGEPROPERTY{detail::Bit(6), detail::Bit(6), 0, 0};
// Protocol 3 leaves out bit 7, CHATMESSAGES.
inline constexpr PermissionSet READABLE_CHATPROPERTY{0, 0, detail::Span(0, 6) | detail::Span(8, 9), detail::Span(0, 9)};
inline constexpr PermissionSet WRITEABLE_CHATPROPERTY{0, 0, 0, 0};
inline constexpr PermissionSet READABLE_CHATMSGPROPERTY{0, 0, detail::Span(0, 8), detail::Span(0, 8)};
inline constexpr PermissionSet WRITEABLE_CHATMSGPROPERTY{0, 0, detail::Bit(9), detail::Bit(9)};
// The literal 1 is bit 0, i.e. SKYPEOUT.
inline constexpr PermissionSet READABLE_PRIVILEGE{1, 1, 1, 1};
inline constexpr PermissionSet WRITEABLE_PRIVILEGE{0, 0, 0, 0};
// Both profile values are readable, but only under protocol 4.
inline constexpr PermissionSet READABLE_PROFILE{0, 0, 0, detail::Span(0, 1)};
inline constexpr PermissionSet WRITEABLE_PROFILE{0, 0, 0, 0};

// The wire word of a value.
template <class E, std::size_t N>
constexpr std::string_view WordOf(const WordTable<N>& table, E value) {
    const auto ordinal = static_cast<std::size_t>(value);
    // An out-of-range ordinal gives an empty view, e.g. static_cast<TSkypePrivilege>(1) with
    // PRIVILEGE_STR.
    return ordinal < N ? table[ordinal] : std::string_view{};
}

// The value whose word equals `word` exactly; the first value when none does.
template <class E, std::size_t N>
constexpr E ValueOf(const WordTable<N>& table, std::string_view word) {
    // The match is exact and case-sensitive.
    for (std::size_t n = 0; n < N; ++n)
        if (table[n] == word) return static_cast<E>(n);
    // An unknown word maps to ordinal 0. "BUSY" in USERSTATUS_STR gives usUnknown, the same as a
    // genuine "UNKNOWN".
    return static_cast<E>(0);
}

// Whether the set for `protocol` holds `value`. Protocols below 1 answer as
// protocol 1, those above 4 as protocol 4: later protocols keep what 4 offers.
template <class E>
constexpr bool Permitted(const PermissionSet& sets, E value, int protocol) {
    // Example: protocol -1 tests set 1, and protocol 7 tests set 4.
    const int p = protocol < 1 ? 1 : (protocol > 4 ? 4 : protocol);
    const auto ordinal = static_cast<unsigned>(value);
    // The ordinal-below-32 test keeps the shift defined. >> binds tighter than &. Example:
    // spfPSTNBalanceCurrency (1) under protocol 4 takes 3 >> 1 & 1, which is 1, so it is
    // permitted.
    return ordinal < 32 && (sets[static_cast<std::size_t>(p - 1)] >> ordinal & 1u) != 0;
}

// Event types. A search result list is handed over by value: the handler owns it.
using TStringList = std::vector<std::string>;

using TSkypeErrorNotify = std::function<void(std::int32_t Code, std::string Description)>;
using TSkypeUserStatusNotify = std::function<void(TSkypeUserStatus UserStatus)>;
using TSkypeConnStatusNotify = std::function<void(TSkypeConnStatus ConnStatus)>;
using TSkypeCurrentUserHandleNotify = std::function<void(std::string UserHandle)>;
using TSkypeSearchNotify = std::function<void(TSkypeSearchType SearchType, TStringList aList)>;
using TSkypeUserNotify = std::function<void(std::string Username, TSkypeUserProperty UserProperty, std::string data)>;
using TSkypeNameNotify = std::function<void(std::string Name)>;
using TSkypeProtocolNotify = std::function<void(std::int32_t ProtocolNumber)>;
using TSkypeCallNotify = std::function<void(std::int32_t CallId, TSkypeCallProperty CallProperty, std::string data)>;
using TSkypeMessageNotify =
    std::function<void(std::int32_t MessageID, TSkypeMessageProperty MessageProperty, std::string data)>;
using TSkypeChatNotify = std::function<void(std::string Chatname, TSkypeChatProperty ChatProperty, std::string data)>;
using TSkypeChatMsgNotify =
    std::function<void(std::int32_t ChatMsgID, TSkypeChatMsgProperty ChatMsgProperty, std::string data)>;
using TSkypeAudioNotify = std::function<void(std::string Device)>;
using TSkypeMuteNotify = std::function<void(bool Muted)>;
using TSkypePrivilegeNotify = std::function<void(TSkypePrivilege priv, bool granted)>;
using TSkypeProfileNotify = std::function<void(TSkypeProfile priv, std::string data)>;
using TSkypeVersionNotify = std::function<void(std::string Version)>;
using TNotSupportedErrorNotify = std::function<void(std::string errormsg)>;
using TSkypeCopyData = std::function<void(std::string rawdata)>;

}  // namespace tolvane::skype
