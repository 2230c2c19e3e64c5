// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/object_properties.h"

#include "skype/skype_control_const.h"
#include "tools/skype-standin/command_words.h"

#include <algorithm>

namespace tolvane::phone {
namespace {

// Every boolean in these replies is written "TRUE" or "FALSE".
std::string Bool(bool value) { return value ? "TRUE" : "FALSE"; }

// The separator goes only between items, so an empty list gives an empty string and one item gives
// that item alone.
template <class Items, class Format>
std::string Join(const Items& items, std::string_view separator, Format format) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += separator;
        text += format(item);
    }
    return text;
}

}  // namespace

// The property name's position in USERPROPERTY_STR, as IndexOf finds it, is cast to
// TSkypeUserProperty to pick the case. A name not in that table gives nullopt, so the caller can
// tell "unknown property" from an empty value.
std::optional<std::string> UserPropertyValue(const StandinUser& user, std::string_view property) {
    using namespace tolvane::skype;
    const auto index = IndexOf(USERPROPERTY_STR, property);
    if (!index) return std::nullopt;
    switch (static_cast<TSkypeUserProperty>(*index)) {
        case upHandle:
            return user.handle;
        case upFullname:
            return user.fullname;
        case upBirthday:
            return user.birthday;
        case upSex:
            return user.sex;
        case upLanguage:
            return user.language;
        case upCountry:
            return user.country;
        case upProvince:
            return user.province;
        case upCity:
            return user.city;
        case upPhoneHome:
            return user.phoneHome;
        case upPhoneOffice:
            return user.phoneOffice;
        case upPhoneMobile:
            return user.phoneMobile;
        case upHomepage:
            return user.homepage;
        case upAbout:
            return user.about;
        case upHasCallEquipment:
            return Bool(user.hasCallEquipment);
        case upBuddyStatus:
            // buddyStatus is a number held in the user and sent as its decimal text.
            return std::to_string(user.buddyStatus);
        case upIsAuthorized:
            return Bool(user.authorized);
        case upIsBlocked:
            return Bool(user.blocked);
        case upDisplayname:
            return user.displayname;
        case upOnlineStatus:
            return user.onlineStatus;
        case upLastOnlineTimeStamp:
            return user.lastOnline;
    }
    // Reached only when the index matches none of the cases above.
    return std::nullopt;
}

// Takes the directory because the conference count looks at every call, not only at this one.
std::optional<std::string> CallPropertyValue(StandinDirectory& directory, const StandinCall& call,
                                             std::string_view property) {
    using namespace tolvane::skype;
    const auto index = IndexOf(CALLPROPERTY_STR, property);
    if (!index) return std::nullopt;
    switch (static_cast<TSkypeCallProperty>(*index)) {
        case cpTimestamp:
            return std::to_string(call.timestamp);
        case cpPartnerHandle:
            return call.partnerHandle;
        case cpPartnerDispname:
            return call.partnerDispname;
        case cpConfId:
            return std::to_string(call.confId);
        // A confId of 0 answers "0" without scanning. Otherwise every call in the directory with
        // the same confId is counted, this one included if it is stored there. Example: three
        // stored calls with confId 7 give "3".
        case cpConfParticipantsCount: {
            if (call.confId == 0) return "0";
            const auto& calls = directory.Calls();
            return std::to_string(std::count_if(
                calls.begin(), calls.end(), [&call](const auto& entry) { return entry.second.confId == call.confId; }));
        }
        case cpType:
            return call.type;
        case cpStatus:
            return call.status;
        case cpFailureReason:
            return call.failureReason;
        case cpSubject:
            return call.subject;
        case cpPSTNNumber:
            return call.pstnNumber;
        case cpDuration:
            // Duration and timestamp are integers in the call, sent as decimal text.
            return std::to_string(call.duration);
        case cpSeen:
            return Bool(call.seen);
        case cpPSTNStatus:
            return call.pstnStatus;
        // Set-only, or asked for with a participant number.
        case cpJoinConference:
        case cpConfParticipant:
        case cpDTMF:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> MessagePropertyValue(const StandinDirectory& directory, const StandinMessage& message,
                                                std::string_view property) {
    using namespace tolvane::skype;
    const auto index = IndexOf(MESSAGEPROPERTY_STR, property);
    if (!index) return std::nullopt;
    switch (static_cast<TSkypeMessageProperty>(*index)) {
        case mpTimestamp:
            return std::to_string(message.timestamp);
        case mpPartnerHandle:
            return message.partnerHandle;
        case mpPartnerDispname:
            // The display name is looked up in the directory by partner handle and is not kept on
            // the message, so it follows later changes to that user.
            return directory.DisplayName(message.partnerHandle);
        // The conference id and failure reason of a message are fixed at "0", whatever the message
        // holds.
        case mpConfId:
            return "0";
        case mpType:
            return message.type;
        case mpStatus:
            return message.status;
        case mpSeen:
            return Bool(message.seen);
        case mpFailureReason:
            return "0";
        case mpBody:
            return message.body;
    }
    return std::nullopt;
}

std::optional<std::string> ChatMessagePropertyValue(const StandinMessage& message, std::string_view property) {
    using namespace tolvane::skype;
    const auto index = IndexOf(CHATMSGPROPERTY_STR, property);
    if (!index) return std::nullopt;
    switch (static_cast<TSkypeChatMsgProperty>(*index)) {
        case cmChatname:
            return message.chatname;
        case cmTimestamp:
            return std::to_string(message.timestamp);
        case cmFromHandle:
            return message.fromHandle;
        case cmFromDispname:
            return message.fromDispname;
        // A chat message's type is always "SAID". Its users and leave reason are always empty
        // strings, which is a value and not "cannot be read".
        case cmType:
            return "SAID";
        case cmUsers:
            return std::string{};
        case cmLeaveReason:
            return std::string{};
        case cmBody:
            return message.body;
        case cmStatus:
            return message.status;
        case cmSeen:
            return Bool(message.seen);
    }
    return std::nullopt;
}

// Same lookup scheme as the others, against CHATPROPERTY_STR. The directory is needed for POSTERS,
// which reads the chat's messages.
std::optional<std::string> ChatPropertyValue(StandinDirectory& directory, const StandinChat& chat,
                                             std::string_view property) {
    using namespace tolvane::skype;
    const auto index = IndexOf(CHATPROPERTY_STR, property);
    if (!index) return std::nullopt;
    auto same = [](const std::string& s) { return s; };
    switch (static_cast<TSkypeChatProperty>(*index)) {
        case chName:
            return chat.name;
        case chTimestamp:
            return std::to_string(chat.timestamp);
        case chAdder:
            return chat.adder;
        case chStatus:
            return chat.status;
        // Each message id is looked up, and ids with no stored message are skipped. A sender is
        // added only at its first appearance. Example: messages from a, b, a give "a b".
        case chPosters: {
            std::vector<std::string> posters;
            for (int id : chat.messages)
                if (const auto* message = directory.FindMessage(id);
                    message && std::find(posters.begin(), posters.end(), message->fromHandle) == posters.end())
                    posters.push_back(message->fromHandle);
            return Join(posters, " ", same);
        }
        // MEMBERS and ACTIVEMEMBERS give the same answer: the whole member list, separated by
        // spaces.
        case chMembers:
        case chActiveMembers:
            return Join(chat.members, " ", same);
        case chTopic:
            return chat.topic;
        case chChatMessages:
            // Message ids are joined with ", ", unlike the space-separated lists above. Example:
            // ids 4 and 9 give "4, 9".
            return Join(chat.messages, ", ", [](int id) { return std::to_string(id); });
        case chFriendlyname:
            return chat.friendlyname;
    }
    return std::nullopt;
}

}  // namespace tolvane::phone
