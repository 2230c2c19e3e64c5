// SPDX-License-Identifier: GPL-3.0-or-later

#include "skype/skype_control.h"

#include <initializer_list>

namespace tolvane::skype {

namespace {

// Shared middle of most refusal messages. Gated puts the value's word before it and the protocol
// number and ")" after it. So a refused stChats search under protocol 2 reads: Searchtype "CHATS"
// not supported (Protocol 2).
constexpr std::string_view kNotSupported = "\" not supported (Protocol ";

// A gated command: sends what `build` makes when `value` is permitted for the
// current protocol; otherwise sends nothing and reports the refusal, naming
// the value's word and the protocol number that was tested.
template <class E, std::size_t N, class Build>
void Gated(TSkypeControl& control, const PermissionSet& sets, const WordTable<N>& words, E value,
           std::string_view prefix, std::string_view middle, bool abortRequest, Build build) {
    // The protocol is read once and used for both the permission test and the message. Permitted
    // clamps it into 1..4, but the message shows the raw value, e.g. -1 before the first
    // AttachToSkype call.
    const std::int32_t protocol = control.Protocol();
    // An ordinal outside the word table yields an empty word, which then appears empty in both the
    // command and the message.
    const std::string_view word = WordOf(words, value);
    // When permitted, the built text goes to SendData, which sends nothing while unattached. Its
    // bool result is not passed on, so callers of these commands learn nothing of delivery.
    if (Permitted(sets, value, protocol)) {
        control.SendData(build(word));
        return;
    }
    std::string message;
    // Example: prefix `Call property "`, word SEEN, middle, protocol 3 and ")" give: Call property
    // "SEEN" not supported (Protocol 3).
    message.append(prefix).append(word).append(middle).append(std::to_string(protocol)).append(")");
    // Every getter here passes true and every setter false as the AbortRequest argument of
    // NotSupportedError.
    control.NotSupportedError(std::move(message), abortRequest);
}

// Concatenates the pieces in order with no separator, so callers pass the spaces as pieces of
// their own. For example, {"GET USER ", "someone", " ", "FULLNAME"} gives "GET USER someone
// FULLNAME".
std::string Join(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) text.append(piece);
    return text;
}

}  // namespace

// Target follows the word after one space, even when empty. Under protocol 1, stFriends with an
// empty Target sends "SEARCH FRIENDS " with a trailing space.
void TSkypeControl::Search(TSkypeSearchType SearchType, const std::string& Target) {
    Gated(*this, SEARCHABLE_TYPE, SEARCHTYPE_STR, SearchType, "Searchtype \"", kNotSupported, true,
          [&](std::string_view word) {
              return Join({"SEARCH ", word, " ", Target});
          });
}

// All twenty user properties are readable in protocols 1 to 4. This gate refuses only an ordinal
// outside that range.
void TSkypeControl::GetProperty(const std::string& Username, TSkypeUserProperty UserProperty) {
    Gated(*this, READABLE_USERPROPERTY, USERPROPERTY_STR, UserProperty, "User property \"", kNotSupported, true,
          [&](std::string_view word) {
              return Join({"GET USER ", Username, " ", word});
          });
}

// JOIN_CONFERENCE, SEEN and DTMF are never readable. The two conference-participant properties are
// readable only from protocol 4. CallId is written in decimal by std::to_string, so a negative id
// keeps its minus sign.
void TSkypeControl::GetProperty(std::int32_t CallId, TSkypeCallProperty CallProperty) {
    Gated(*this, READABLE_CALLPROPERTY, CALLPROPERTY_STR, CallProperty, "Call property \"", kNotSupported, true,
          [&](std::string_view word) {
              return Join({"GET CALL ", std::to_string(CallId), " ", word});
          });
}

// Message properties are readable only in protocols 1 and 2, and never SEEN. Under protocol 3 or
// higher, every call is refused and nothing is sent.
void TSkypeControl::GetProperty(std::int32_t MessageID, TSkypeMessageProperty MessageProperty) {
    Gated(*this, READABLE_MESSAGEPROPERTY, MESSAGEPROPERTY_STR, MessageProperty, "Message property \"", kNotSupported,
          true, [&](std::string_view word) {
              return Join({"GET MESSAGE ", std::to_string(MessageID), " ", word});
          });
}

// Nothing is readable under protocols 1 and 2. Protocol 3 reads all but CHATMESSAGES, and protocol
// 4 reads all ten.
void TSkypeControl::GetProperty(const std::string& Chatname, TSkypeChatProperty ChatProperty) {
    Gated(*this, READABLE_CHATPROPERTY, CHATPROPERTY_STR, ChatProperty, "Chat property \"", kNotSupported, true,
          [&](std::string_view word) {
              return Join({"GET CHAT ", Chatname, " ", word});
          });
}

// Readable from protocol 3 on, for ordinals 0 to 8 only. SEEN is never readable, only writable.
void TSkypeControl::GetProperty(std::int32_t ChatMsgID, TSkypeChatMsgProperty ChatMsgProperty) {
    Gated(*this, READABLE_CHATMSGPROPERTY, CHATMSGPROPERTY_STR, ChatMsgProperty, "Chatmessage property \"",
          kNotSupported, true, [&](std::string_view word) {
              return Join({"GET CHATMESSAGE ", std::to_string(ChatMsgID), " ", word});
          });
}

// These parameterless queries skip the permission gate and go straight to SendData.
void TSkypeControl::GetUserStatus() { SendData("GET USERSTATUS"); }
void TSkypeControl::GetConnStatus() { SendData("GET CONNSTATUS"); }
void TSkypeControl::GetAudioInInfo() { SendData("GET AUDIO_IN"); }
void TSkypeControl::GetAudioOutInfo() { SendData("GET AUDIO_OUT"); }
void TSkypeControl::GetCurrentUserHandle() { SendData("GET CURRENTUSERHANDLE"); }
void TSkypeControl::GetMuteInfo() { SendData("GET MUTE"); }

// Bit 0 is set for every protocol, so spSkypeOut always passes. The lambda captures nothing
// because the command needs only the word.
void TSkypeControl::GetPrivilegeInfo(TSkypePrivilege priv) {
    Gated(*this, READABLE_PRIVILEGE, PRIVILEGE_STR, priv, "Privilege \"", kNotSupported, true,
          [](std::string_view word) {
              return Join({"GET PRIVILEGE ", word});
          });
}

void TSkypeControl::GetProfileInfo(TSkypeProfile priv) {
    // Readable only from protocol 4. Under protocol 3, spfPSTNBalance sends nothing and reports:
    // Profile "PSTN_BALANCE" not supported (Protocol 3).
    Gated(*this, READABLE_PROFILE, PROFILE_STR, priv, "Profile \"", kNotSupported, true, [](std::string_view word) {
        return Join({"GET PROFILE ", word});
    });
}

void TSkypeControl::GetSkypeVersion() { SendData("GET SKYPEVERSION"); }

// A refused setting leaves a waiting request alone: it is not what the request asked for.
void TSkypeControl::SetProperty(std::int32_t CallId, TSkypeCallProperty CallProperty, const std::string& Value) {
    // STATUS, SEEN and DTMF are writable in every protocol, and JOIN_CONFERENCE from protocol 4
    // on. Value is appended unchanged after one space, e.g. "SET CALL 12 DTMF 5".
    Gated(*this, WRITEABLE_CALLPROPERTY, CALLPROPERTY_STR, CallProperty, "Setting call property \"", kNotSupported,
          false, [&](std::string_view word) {
              return Join({"SET CALL ", std::to_string(CallId), " ", word, " ", Value});
          });
}

void TSkypeControl::SetProperty(std::int32_t MessageID, TSkypeMessageProperty MessageProperty) {
    // Only SEEN is writable, and only in protocols 1 and 2. The command carries no value, e.g.
    // "SET MESSAGE 7 SEEN".
    Gated(*this, WRITEABLE_MESSAGEPROPERTY, MESSAGEPROPERTY_STR, MessageProperty, "Setting message property \"",
          kNotSupported, false, [&](std::string_view word) {
              return Join({"SET MESSAGE ", std::to_string(MessageID), " ", word});
          });
}

void TSkypeControl::SetProperty(std::int32_t ChatMsgID, TSkypeChatMsgProperty ChatMsgProperty) {
    // Only SEEN is writable, and only from protocol 3 on, e.g. "SET CHATMESSAGE 7 SEEN".
    Gated(*this, WRITEABLE_CHATMSGPROPERTY, CHATMSGPROPERTY_STR, ChatMsgProperty, "Setting chatmessage property \"",
          kNotSupported, false, [&](std::string_view word) {
              return Join({"SET CHATMESSAGE ", std::to_string(ChatMsgID), " ", word});
          });
}

void TSkypeControl::SetUserStatus(TSkypeUserStatus UserStatus) {
    // This refusal reads "not possible" instead of the shared "not supported". ONLINE through
    // INVISIBLE are writable in every protocol and SKYPEME from protocol 2. UNKNOWN and LOGGEDOUT
    // never are.
    Gated(*this, WRITEABLE_USERSTATUS, USERSTATUS_STR, UserStatus, "Setting Userstatus \"",
          "\" not possible (Protocol ", false, [](std::string_view word) {
              return Join({"SET USERSTATUS ", word});
          });
}

// Mute and the actions below are ungated and go to SendData as built.
void TSkypeControl::SetMute(bool Mute) { SendData(Mute ? "SET MUTE ON" : "SET MUTE OFF"); }

// Target is sent as given, with no quoting or check; an empty Target yields "CALL ".
void TSkypeControl::Call(const std::string& Target) { SendData("CALL " + Target); }

void TSkypeControl::SendMsg(const std::string& Username, const std::string& Text) {
    // The username and Text are separated by one space. Spaces inside Text are kept, because
    // nothing splits it here.
    SendData(Join({"MESSAGE ", Username, " ", Text}));
}

void TSkypeControl::AddContactDialog() { SendData("OPEN ADDAFRIEND"); }

void TSkypeControl::IMDialog(const std::string& Username, const std::string& Text) {
    // Same layout as SendMsg, but the command opens the client's IM window instead of sending.
    SendData(Join({"OPEN IM ", Username, " ", Text}));
}

void TSkypeControl::OpenChat(const std::string& Chatname) { SendData("OPEN CHAT " + Chatname); }

void TSkypeControl::FocusSkype() { SendData("FOCUS"); }

}  // namespace tolvane::skype
