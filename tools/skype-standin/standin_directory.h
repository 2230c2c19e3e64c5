// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The stand-in's world: a small built-in contact list, a dialog chat with two
// chat messages, and the call table that CALL fills. Plain data and lookups.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::phone {

struct StandinUser {
    std::string handle;
    std::string fullname;
    std::string birthday = "0";  // YYYYMMDD, 0 when unknown
    std::string sex = "UNKNOWN";
    std::string language;  // "en English"
    std::string country;   // "lu Luxembourg"
    std::string province;
    std::string city;
    std::string phoneHome;
    std::string phoneOffice;
    std::string phoneMobile;
    std::string homepage;
    std::string about;
    bool hasCallEquipment = true;
    int buddyStatus = 3;  // 3 = on the contact list, 1 = not
    bool authorized = true;
    bool blocked = false;
    std::string displayname;
    std::string onlineStatus = "ONLINE";
    std::string lastOnline = "0";
};

struct StandinCall {
    int id = 0;
    std::int64_t timestamp = 0;
    std::string partnerHandle;
    std::string partnerDispname;
    int confId = 0;
    std::string type = "OUTGOING_P2P";
    std::string status = "UNPLACED";
    std::string failureReason = "0";
    std::string subject;
    std::string pstnNumber;
    std::string pstnStatus;
    int duration = 0;
    bool seen = true;
    // Real calls: when they were answered and when they ended (0: not yet).
    std::int64_t answeredAt = 0;
    std::int64_t endedAt = 0;
};

// One instant message; protocols 1 and 2 see it as a MESSAGE, later ones as a
// CHATMESSAGE of its chat.
struct StandinMessage {
    int id = 0;
    std::int64_t timestamp = 0;
    std::string chatname;
    std::string partnerHandle;  // the other party
    std::string fromHandle;
    std::string fromDispname;
    std::string type = "TEXT";  // MESSAGE TYPE; a CHATMESSAGE says SAID
    std::string status = "RECEIVED";
    std::string body;
    bool seen = false;
};

struct StandinChat {
    std::string name;
    std::int64_t timestamp = 0;
    std::string adder;
    std::string status = "DIALOG";
    std::vector<std::string> members;
    std::string topic;
    std::string friendlyname;
    std::vector<int> messages;
    bool bookmarked = false;
};

class StandinDirectory {
public:
    explicit StandinDirectory(std::string currentUser);

    const std::string& CurrentUser() const { return currentUser_; }
    const std::vector<StandinUser>& Users() const { return users_; }
    StandinUser* FindUser(std::string_view handle);
    // The name a partner is shown by: display name, else full name.
    std::string DisplayName(std::string_view handle) const;

    std::map<int, StandinCall>& Calls() { return calls_; }
    StandinCall* FindCall(int id);
    // A new call to `target` with the next id (1, 2, ...), status UNPLACED.
    StandinCall& AddCall(std::string_view target, std::int64_t now);

    std::map<int, StandinMessage>& Messages() { return messages_; }
    StandinMessage* FindMessage(int id);
    // A new outgoing message to `target`, in the dialog chat with it.
    StandinMessage& AddMessage(std::string_view target, std::string_view body, std::int64_t now);

    std::vector<StandinChat>& Chats() { return chats_; }
    StandinChat* FindChat(std::string_view name);

private:
    StandinChat& DialogWith(std::string_view partner, std::int64_t now);

    std::string currentUser_;
    std::vector<StandinUser> users_;
    std::map<int, StandinCall> calls_;
    std::map<int, StandinMessage> messages_;
    std::vector<StandinChat> chats_;
    int nextCall_ = 1;
    int nextMessage_ = 101;
};

}  // namespace tolvane::phone
