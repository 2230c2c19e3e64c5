// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/standin_directory.h"

#include <algorithm>
#include <cstdio>

namespace tolvane::phone {
namespace {

// Built-in timestamps: a fixed morning, so replies are the same on every run.
constexpr std::int64_t kBuiltInTime = 1700040000;

// The dialog name is "#self/$partner" followed by a fixed suffix and the serial as ten zero-padded
// hex digits, so serial 1 ends in 0000000001. The 24-byte buffer holds the semicolon, the six
// fixed characters, ten digits and the terminator.
std::string DialogName(std::string_view self, std::string_view partner, std::size_t serial) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ";5f1c0a%010zx", serial);
    return "#" + std::string(self) + "/$" + std::string(partner) + suffix;
}

}  // namespace

// The users go in a fixed order with the current user first. Its buddyStatus of 1 marks it as not
// on its own contact list. DisplayName of the current user finds this entry, so outgoing messages
// carry its full name.
StandinDirectory::StandinDirectory(std::string currentUser) : currentUser_(std::move(currentUser)) {
    StandinUser self;
    self.handle = currentUser_;
    self.fullname = "Tolvane Operator";
    self.language = "en English";
    self.country = "lu Luxembourg";
    self.city = "Luxembourg";
    self.buddyStatus = 1;
    users_.push_back(self);

    StandinUser echo;
    echo.handle = "echo123";
    echo.fullname = "Echo / Sound Test Service";
    echo.language = "en English";
    echo.country = "ee Estonia";
    echo.city = "Tallinn";
    echo.homepage = "http://www.skype.com";
    echo.about = "Call me to test your sound";
    echo.lastOnline = "1700039000";
    users_.push_back(echo);

    StandinUser anna;
    anna.handle = "anna.hartmann";
    anna.fullname = "Anna Hartmann";
    anna.birthday = "19790412";
    anna.sex = "FEMALE";
    anna.language = "de German";
    anna.country = "de Germany";
    anna.province = "Bayern";
    anna.city = "Regensburg";
    anna.phoneOffice = "+499412345670";
    anna.about = "Emergency physician";
    anna.lastOnline = "1700038000";
    users_.push_back(anna);

    StandinUser erik;
    erik.handle = "dr.lindqvist";
    erik.fullname = "Erik Lindqvist";
    erik.sex = "MALE";
    erik.language = "sv Swedish";
    erik.country = "se Sweden";
    erik.city = "Uppsala";
    erik.phoneMobile = "+46701234567";
    erik.onlineStatus = "AWAY";
    erik.lastOnline = "1700030000";
    users_.push_back(erik);

    StandinUser ward;
    ward.handle = "ward7.nurses";
    ward.fullname = "Ward 7 Nurses";
    ward.displayname = "Ward 7";
    ward.onlineStatus = "OFFLINE";
    ward.hasCallEquipment = false;
    ward.lastOnline = "1699990000";
    users_.push_back(ward);

    // Known to the directory, not on the contact list.
    StandinUser stranger;
    stranger.handle = "anna.berg";
    stranger.fullname = "Anna Berg";
    stranger.sex = "FEMALE";
    stranger.country = "no Norway";
    stranger.buddyStatus = 1;
    stranger.authorized = false;
    stranger.onlineStatus = "OFFLINE";
    users_.push_back(stranger);

    // A dialog with echo123: one message read, one still unread.
    StandinChat& chat = DialogWith("echo123", kBuiltInTime - 600);
    // The two built-in messages take ids 101 and 102, so nextMessage_ leaves the constructor at
    // 103 and AddMessage continues from there.
    StandinMessage hello;
    hello.id = nextMessage_++;
    hello.timestamp = kBuiltInTime - 600;
    hello.chatname = chat.name;
    hello.partnerHandle = "echo123";
    hello.fromHandle = currentUser_;
    hello.fromDispname = "Tolvane Operator";
    hello.status = "SENT";
    hello.body = "Testing the line before the shift";
    hello.seen = true;
    StandinMessage answer;
    answer.id = nextMessage_++;
    answer.timestamp = kBuiltInTime - 540;
    answer.chatname = chat.name;
    answer.partnerHandle = "echo123";
    answer.fromHandle = "echo123";
    answer.fromDispname = "Echo / Sound Test Service";
    answer.status = "RECEIVED";
    answer.body = "Call me to test your sound";
    messages_.emplace(hello.id, hello);
    messages_.emplace(answer.id, answer);
    // `chat` is a reference into chats_. It is still valid here because nothing has been added to
    // chats_ since DialogWith returned it.
    chat.messages = {hello.id, answer.id};
}

// The pointer stays usable because users_ is filled only in the constructor and never grows
// afterwards.
StandinUser* StandinDirectory::FindUser(std::string_view handle) {
    auto it = std::find_if(users_.begin(), users_.end(), [handle](const StandinUser& u) { return u.handle == handle; });
    return it == users_.end() ? nullptr : &*it;
}

// An unknown handle, such as a phone number given to AddCall, yields an empty string. For
// ward7.nurses the display name "Ward 7" wins over the full name.
std::string StandinDirectory::DisplayName(std::string_view handle) const {
    for (const auto& user : users_)
        if (user.handle == handle) return user.displayname.empty() ? user.fullname : user.displayname;
    return {};
}

StandinCall* StandinDirectory::FindCall(int id) {
    auto it = calls_.find(id);
    return it == calls_.end() ? nullptr : &it->second;
}

// Ids count up from 1 and are never reused. A target starting with '+' is taken as a phone number:
// the call type becomes OUTGOING_PSTN and the number is kept in pstnNumber. The returned map
// reference survives later insertions.
StandinCall& StandinDirectory::AddCall(std::string_view target, std::int64_t now) {
    StandinCall call;
    call.id = nextCall_++;
    call.timestamp = now;
    call.partnerHandle = std::string(target);
    call.partnerDispname = DisplayName(target);
    if (target.starts_with('+')) {
        call.type = "OUTGOING_PSTN";
        call.pstnNumber = std::string(target);
    }
    return calls_.emplace(call.id, call).first->second;
}

StandinMessage* StandinDirectory::FindMessage(int id) {
    auto it = messages_.find(id);
    return it == messages_.end() ? nullptr : &it->second;
}

// The dialog is found or created first, so the message gets its chat's name. The message starts in
// status SENDING and is already marked seen, since the user sent it.
StandinMessage& StandinDirectory::AddMessage(std::string_view target, std::string_view body, std::int64_t now) {
    StandinChat& chat = DialogWith(target, now);
    StandinMessage message;
    message.id = nextMessage_++;
    message.timestamp = now;
    message.chatname = chat.name;
    message.partnerHandle = std::string(target);
    message.fromHandle = currentUser_;
    message.fromDispname = DisplayName(currentUser_);
    message.status = "SENDING";
    message.body = std::string(body);
    message.seen = true;
    chat.messages.push_back(message.id);
    return messages_.emplace(message.id, message).first->second;
}

StandinChat* StandinDirectory::FindChat(std::string_view name) {
    auto it = std::find_if(chats_.begin(), chats_.end(), [name](const StandinChat& c) { return c.name == name; });
    return it == chats_.end() ? nullptr : &*it;
}

// An existing dialog matches only when it has status DIALOG, exactly two members, and the partner
// in the second slot. The serial is the chat count plus one, so echo123's built-in dialog gets 1.
// The returned reference into the vector becomes invalid after a later call that appends a chat.
StandinChat& StandinDirectory::DialogWith(std::string_view partner, std::int64_t now) {
    for (auto& chat : chats_)
        if (chat.status == "DIALOG" && chat.members.size() == 2 && chat.members[1] == partner) return chat;
    StandinChat chat;
    chat.name = DialogName(currentUser_, partner, chats_.size() + 1);
    chat.timestamp = now;
    chat.adder = currentUser_;
    chat.members = {currentUser_, std::string(partner)};
    // A partner with no directory entry is named by its handle, so an unknown "bob" gets the
    // friendly name "bob".
    chat.friendlyname = DisplayName(partner).empty() ? std::string(partner) : DisplayName(partner);
    chats_.push_back(chat);
    return chats_.back();
}

}  // namespace tolvane::phone
