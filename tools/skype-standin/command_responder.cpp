// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/command_responder.h"

#include "tools/skype-standin/api_errors.h"
#include "tools/skype-standin/command_words.h"
#include "tools/skype-standin/object_properties.h"
#include "tools/skype-standin/search_replies.h"
#include "tools/skype-standin/sip_calls.h"
#include "tools/skype-standin/sip_line_cause.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace tolvane::phone {
namespace {

using Replies = std::vector<std::string>;

// Every handler returns a list of texts. Most commands answer with one text, and a failure answers
// with the single reply ErrorReply makes of the given code.
Replies One(std::string text) { return {std::move(text)}; }
Replies Error(const ApiError& error) { return {ErrorReply(error)}; }

// Drops trailing spaces only, because TakeWord has already taken the leading ones and values such
// as device names may hold inner spaces. A text of only spaces gives an empty view, since
// find_last_not_of then returns npos.
std::string_view TrimEnd(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// A Skype name (letters, digits, '.', '_', '-') or a phone number (+ and digits).
bool ValidTarget(std::string_view target) {
    // A lone "+" is no number, because at least one digit must follow it. Only ASCII letters
    // count, so "a.b-c_1" passes while "a b" or a name with accented letters fails.
    if (target.empty()) return false;
    if (target.front() == '+')
        return target.size() > 1 &&
               std::all_of(target.begin() + 1, target.end(), [](char c) { return c >= '0' && c <= '9'; });
    return std::all_of(target.begin(), target.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// A real call's target may be any name without spaces and commas; SIP
// percent-encodes what its addresses cannot carry.
bool ValidSipTarget(std::string_view target) { return !target.empty() && target.size() <= 1024; }

// Exactly one of the twelve dial keys: "12" and "A" are refused, so callers may read value[0] once
// this holds.
bool DtmfDigit(std::string_view value) {
    return value.size() == 1 && ((value[0] >= '0' && value[0] <= '9') || value[0] == '*' || value[0] == '#');
}

// The user statuses a program may set.
bool SettableUserStatus(std::string_view status) {
    static constexpr std::string_view kSettable[] = {"ONLINE", "OFFLINE", "AWAY", "NA", "DND", "INVISIBLE", "SKYPEME"};
    // The match is exact and case-sensitive, so "online" is not a settable status.
    return std::find(std::begin(kSettable), std::end(kSettable), status) != std::end(kSettable);
}

bool ActiveStatus(std::string_view status) {
    // These are the statuses a simulated call can be hung up from. Any status outside this list,
    // FINISHED included, makes SET CALL STATUS FINISHED fail.
    static constexpr std::string_view kActive[] = {"UNPLACED",   "ROUTING", "EARLYMEDIA", "RINGING",
                                                   "INPROGRESS", "ONHOLD",  "LOCALHOLD",  "REMOTEHOLD"};
    return std::find(std::begin(kActive), std::end(kActive), status) != std::end(kActive);
}

std::string PropertyReply(std::string_view kind, std::string_view object, std::string_view property,
                          std::string_view value) {
    // Joins the four parts with single spaces: ("CALL", "12", "STATUS", "RINGING") gives "CALL 12
    // STATUS RINGING". An empty value still leaves the trailing space.
    std::string reply(kind);
    reply += ' ';
    reply += object;
    reply += ' ';
    reply += property;
    reply += ' ';
    reply += value;
    return reply;
}

}  // namespace

// Whole seconds since system_clock's epoch, truncated by duration_cast. Tests pass their own Clock
// instead.
CommandResponder::Clock CommandResponder::SystemClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

CommandResponder::CommandResponder(std::string currentUser, int highestProtocol, Clock clock)
    : directory_(std::move(currentUser)), highestProtocol_(highestProtocol), clock_(std::move(clock)) {}

// Dispatches on the first word, case-sensitively. Each branch gets the rest of the command with
// that word and the spaces after it removed. An empty or all-space command is a syntax error, and
// an unrecognised word gives kUnknownCommand.
std::vector<std::string> CommandResponder::Respond(std::string_view command) {
    std::string_view rest = command;
    const std::string_view word = TakeWord(rest);
    if (word.empty()) return Error(kGeneralSyntaxError);

    if (word == "NAME") return One("OK");
    if (word == "PROTOCOL") {
        const std::string_view number = TakeWord(rest);
        long long asked = 0;
        const auto* end = number.data() + number.size();
        const auto [ptr, ec] = std::from_chars(number.data(), end, asked);
        // The number must be the only word and wholly decimal. from_chars accepts a leading '-',
        // so "PROTOCOL -3" parses, while "PROTOCOL 9x" and "PROTOCOL 5 6" are refused.
        if (number.empty() || ec != std::errc{} || ptr != end || !rest.empty()) return Error(kInvalidVersion);
        // The asked value is clamped into 1..highestProtocol. With a highest of 8, "PROTOCOL 99"
        // replies "PROTOCOL 8" and "PROTOCOL -3" replies "PROTOCOL 1".
        protocol_ = static_cast<int>(std::clamp<long long>(asked, 1, highestProtocol_));
        return One("PROTOCOL " + std::to_string(protocol_));
    }
    // TakeWord has already taken trailing spaces, so "PING  " still answers PONG, while "PING x"
    // is a syntax error.
    if (word == "PING") return rest.empty() ? One("PONG") : Error(kGeneralSyntaxError);
    // CALL takes its whole trimmed rest as a list of targets.
    if (word == "CALL") return PlaceCall(TrimEnd(rest));
    if (word == "MESSAGE") return SendMessage(rest);
    if (word == "GET") return Get(rest);
    if (word == "SET") return Set(rest);
    if (word == "SEARCH") {
        const std::string_view what = TakeWord(rest);
        // The kind is one word and the query is the rest without trailing spaces. The answer is
        // always one line, whatever SearchReply makes of an unknown kind.
        return One(SearchReply(directory_, what, TrimEnd(rest)));
    }
    if (word == "OPEN") return Open(rest);
    if (word == "FOCUS") return rest.empty() ? One("FOCUS") : Error(kGeneralSyntaxError);
    return Error(kUnknownCommand);
}

// Object kinds go to GetObject with the object and property still in rest. The other items are
// answered from this responder's own fields or from fixed texts.
std::vector<std::string> CommandResponder::Get(std::string_view rest) {
    const std::string_view what = TakeWord(rest);
    if (what == "USER" || what == "CALL" || what == "MESSAGE" || what == "CHAT" || what == "CHATMESSAGE")
        return GetObject(what, rest);
    if (what == "USERSTATUS") return One("USERSTATUS " + userStatus_);
    if (what == "CONNSTATUS") {
        // A status set by SetConnectionStatus wins. Until one is set, the status is OFFLINE only
        // when the user status is OFFLINE, so after SET USERSTATUS AWAY it reads ONLINE.
        std::vector<std::string> replies{!connStatus_.empty()
                                             ? "CONNSTATUS " + connStatus_
                                             : (userStatus_ == "OFFLINE" ? "CONNSTATUS OFFLINE" : "CONNSTATUS ONLINE")};
        // The status carries no reason: ours follow it, for a window that
        // has just attached.
        for (const auto& [kind, words] : causes_) replies.push_back(CauseText(kind, words));
        return replies;
    }
    if (what == "AUDIO_IN") return One("AUDIO_IN " + audioIn_);
    if (what == "AUDIO_OUT") return One("AUDIO_OUT " + audioOut_);
    if (what == "MUTE") return One(mute_ ? "MUTE ON" : "MUTE OFF");
    // These answers are fixed texts: the version, the SKYPEOUT privilege, the balance and its
    // currency change with no state here.
    if (what == "SKYPEVERSION") return One("SKYPEVERSION 3.8.0.188");
    if (what == "CURRENTUSERHANDLE") return One("CURRENTUSERHANDLE " + directory_.CurrentUser());
    if (what == "PRIVILEGE") {
        const std::string_view privilege = TakeWord(rest);
        if (privilege == "SKYPEOUT") return One("PRIVILEGE SKYPEOUT TRUE");
        if (privilege == "SKYPEIN" || privilege == "VOICEMAIL")
            return One("PRIVILEGE " + std::string(privilege) + " FALSE");
        return Error(kUnknownPrivilege);
    }
    if (what == "PROFILE") {
        const std::string_view item = TakeWord(rest);
        if (item == "PSTN_BALANCE") return One("PROFILE PSTN_BALANCE 1250");
        if (item == "PSTN_BALANCE_CURRENCY") return One("PROFILE PSTN_BALANCE_CURRENCY EUR");
        if (item == "FULLNAME")
            return One("PROFILE FULLNAME " + directory_.FindUser(directory_.CurrentUser())->fullname);
        if (item == "MOOD_TEXT") return One("PROFILE MOOD_TEXT " + moodText_);
        return Error(kInvalidProfileProp);
    }
    return Error(kGetInvalidWhat);
}

// USER and CHAT objects are found by name, while CALL and the two message kinds are found by a
// decimal id.
std::vector<std::string> CommandResponder::GetObject(std::string_view what, std::string_view rest) {
    const std::string_view object = TakeWord(rest);
    const std::string_view property = TakeWord(rest);

    if (what == "USER") {
        if (object.empty()) return Error(kInvalidUserHandle);
        const StandinUser* user = directory_.FindUser(object);
        if (!user) return Error(kUnknownUser);
        const auto value = UserPropertyValue(*user, property);
        return value ? One(PropertyReply(what, object, property, *value)) : Error(kInvalidUserProp);
    }
    if (what == "CHAT") {
        const StandinChat* chat = directory_.FindChat(object);
        if (!chat) return Error(kInvalidChatName);
        const auto value = ChatPropertyValue(directory_, *chat, property);
        return value ? One(PropertyReply(what, object, property, *value)) : Error(kInvalidUserProp);
    }

    const auto id = ParseId(object);
    // The reply echoes the parsed id rather than the word given, so "GET CALL 007 STATUS" is
    // answered as "CALL 7 STATUS ...".
    const std::string idText = id ? std::to_string(*id) : std::string{};
    if (what == "CALL") {
        if (!id) return Error(kInvalidCallId);
        StandinCall* call = directory_.FindCall(*id);
        if (!call) return Error(kUnknownCall);
        // The duration is refreshed before any property is read: the seconds from answer to end,
        // or to now while the call lasts. A call answered at 1000, not yet ended, with the clock
        // at 1042 gets 42. Unanswered calls keep their stored duration.
        if (call->answeredAt != 0)
            call->duration = static_cast<int>((call->endedAt != 0 ? call->endedAt : clock_()) - call->answeredAt);
        const auto value = CallPropertyValue(directory_, *call, property);
        return value ? One(PropertyReply(what, idText, property, *value)) : Error(kInvalidCallProp);
    }
    // MESSAGE and CHATMESSAGE: two views of one message table.
    if (!id) return Error(kInvalidMessageId);
    const StandinMessage* message = directory_.FindMessage(*id);
    if (!message) return Error(kUnknownMessage);
    // Both kinds read the same stored message through different property tables, and only the
    // MESSAGE table needs the directory.
    const auto value = what == "MESSAGE" ? MessagePropertyValue(directory_, *message, property)
                                         : ChatMessagePropertyValue(*message, property);
    return value ? One(PropertyReply(what, idText, property, *value)) : Error(kInvalidMessageProp);
}

std::vector<std::string> CommandResponder::Set(std::string_view rest) {
    const std::string_view what = TakeWord(rest);
    if (what == "USERSTATUS") {
        const std::string_view status = TakeWord(rest);
        // Extra words make the status invalid, so "SET USERSTATUS AWAY now" is refused. Trailing
        // spaces are accepted because TakeWord took them.
        if (!SettableUserStatus(status) || !rest.empty()) return Error(kUnknownUserStatus);
        userStatus_ = std::string(status);
        // The new status is copied into the current user's directory entry as well as userStatus_.
        directory_.FindUser(directory_.CurrentUser())->onlineStatus = userStatus_;
        return One("USERSTATUS " + userStatus_);
    }
    if (what == "AUDIO_IN" || what == "AUDIO_OUT") {
        // A device name is the whole rest and may hold spaces: "SET AUDIO_IN USB Headset" stores
        // "USB Headset".
        const std::string_view device = TrimEnd(rest);
        if (device.empty()) return Error(kInvalidParameter);
        (what == "AUDIO_IN" ? audioIn_ : audioOut_) = std::string(device);
        return One(std::string(what) + " " + std::string(device));
    }
    if (what == "MUTE") {
        const std::string_view value = TrimEnd(rest);
        // The value is case-sensitive, so "on" is refused.
        if (value != "ON" && value != "OFF") return Error(kInvalidParameter);
        mute_ = value == "ON";
        return One("MUTE " + std::string(value));
    }
    if (what == "CALL") return SetCall(rest);
    if (what == "MESSAGE" || what == "CHATMESSAGE") return SetSeen(what, rest);
    if (what == "USER") return SetUser(rest);
    if (what == "PROFILE") {
        const std::string_view item = TakeWord(rest);
        // The value may be empty: "SET PROFILE MOOD_TEXT" clears the mood text and replies
        // "PROFILE MOOD_TEXT " with a trailing space.
        const std::string value(TrimEnd(rest));
        if (item == "MOOD_TEXT")
            moodText_ = value;
        else if (item == "FULLNAME")
            directory_.FindUser(directory_.CurrentUser())->fullname = value;
        else
            return Error(kInvalidProfileProp);
        return One("PROFILE " + std::string(item) + " " + value);
    }
    return Error(kSetInvalidWhat);
}

// The call is looked up before the property is read, so an unknown id is reported even when the
// property is also wrong.
std::vector<std::string> CommandResponder::SetCall(std::string_view rest) {
    const auto id = ParseId(TakeWord(rest));
    if (!id) return Error(kSetInvalidCallId);
    StandinCall* call = directory_.FindCall(*id);
    if (!call) return Error(kSetUnknownCall);
    const std::string_view property = TakeWord(rest);
    const std::string_view value = TrimEnd(rest);
    const std::string idText = std::to_string(*id);

    // With SIP calls attached, STATUS and DTMF go to the real call and their replies come from
    // SipCalls. The transition checks below then apply only to simulated calls, while SEEN and
    // JOIN_CONFERENCE are handled here either way.
    if (sipCalls_ && property == "STATUS") return sipCalls_->SetStatus(*call, value);
    if (sipCalls_ && property == "DTMF") {
        if (!DtmfDigit(value)) return Error(kDisallowedCallProp);
        return sipCalls_->SendDigit(*call, value[0]);
    }
    // Simulated transitions: FINISHED from any active status, ONHOLD only from INPROGRESS,
    // INPROGRESS from RINGING, ONHOLD or LOCALHOLD. A call is left RINGING by CALL, so ONHOLD
    // fails until it is set INPROGRESS.
    if (property == "STATUS") {
        if (value == "FINISHED") {
            if (!ActiveStatus(call->status)) return Error(kCannotHangup);
        } else if (value == "ONHOLD") {
            if (call->status != "INPROGRESS") return Error(kCannotHold);
        } else if (value == "INPROGRESS") {
            if (call->status != "RINGING" && call->status != "ONHOLD" && call->status != "LOCALHOLD")
                return Error(kCannotResume);
        } else {
            return Error(kDisallowedCallProp);
        }
        call->status = std::string(value);
        return One(PropertyReply("CALL", idText, "STATUS", call->status));
    }
    if (property == "SEEN") {
        call->seen = true;
        return One(PropertyReply("CALL", idText, "SEEN", "TRUE"));
    }
    if (property == "DTMF") {
        if (!DtmfDigit(value)) return Error(kDisallowedCallProp);
        return One(PropertyReply("CALL", idText, "DTMF", value));
    }
    // The master takes its own call id as its conference id the first time, and every later joiner
    // reuses that id. Joining call 5 to call 3, which had none, gives both CONF_ID 3.
    if (property == "JOIN_CONFERENCE") {
        const auto masterId = ParseId(value);
        if (!masterId) return Error(kSetInvalidCallId);
        StandinCall* master = directory_.FindCall(*masterId);
        if (!master) return Error(kSetUnknownCall);
        if (master->confId == 0) master->confId = master->id;
        call->confId = master->confId;
        return One(PropertyReply("CALL", idText, "CONF_ID", std::to_string(call->confId)));
    }
    return Error(kDisallowedCallProp);
}

// Only "SET MESSAGE <id> SEEN" with nothing after it is accepted. It marks the message seen and
// turns RECEIVED into READ, leaving other statuses as they were. The reply reports the resulting
// STATUS, not SEEN.
std::vector<std::string> CommandResponder::SetSeen(std::string_view what, std::string_view rest) {
    const auto id = ParseId(TakeWord(rest));
    if (!id) return Error(kInvalidMessageId);
    StandinMessage* message = directory_.FindMessage(*id);
    if (!message) return Error(kUnknownMessage);
    if (TakeWord(rest) != "SEEN" || !rest.empty()) return Error(kInvalidMessageProp);
    message->seen = true;
    if (message->status == "RECEIVED") message->status = "READ";
    return One(PropertyReply(what, std::to_string(*id), "STATUS", message->status));
}

// ISBLOCKED and ISAUTHORIZED take only TRUE or FALSE, and BUDDYSTATUS only 1 or 2. A known
// property with another value gives kInvalidParameter, and an unknown property gives
// kInvalidUserProp. DISPLAYNAME takes any value, an empty one included.
std::vector<std::string> CommandResponder::SetUser(std::string_view rest) {
    const std::string_view handle = TakeWord(rest);
    if (handle.empty()) return Error(kInvalidUserHandle);
    StandinUser* user = directory_.FindUser(handle);
    if (!user) return Error(kUnknownUser);
    const std::string_view property = TakeWord(rest);
    const std::string_view value = TrimEnd(rest);
    const bool boolean = value == "TRUE" || value == "FALSE";
    if (property == "DISPLAYNAME") {
        user->displayname = std::string(value);
    } else if (property == "ISBLOCKED" && boolean) {
        user->blocked = value == "TRUE";
    } else if (property == "ISAUTHORIZED" && boolean) {
        user->authorized = value == "TRUE";
    } else if (property == "BUDDYSTATUS" && (value == "1" || value == "2")) {
        user->buddyStatus = value[0] - '0';
    } else if (property == "ISBLOCKED" || property == "ISAUTHORIZED" || property == "BUDDYSTATUS") {
        return Error(kInvalidParameter);
    } else {
        return Error(kInvalidUserProp);
    }
    return One(PropertyReply("USER", handle, property, value));
}

std::vector<std::string> CommandResponder::PlaceCall(std::string_view targets) {
    // CALL a, b calls several people at once, as one conference.
    std::vector<std::string_view> names;
    // Commas and spaces both split the list and empty pieces are skipped, so "a, b" and "a,,b"
    // both give a and b. When no separator remains, end becomes the size and the next start passes
    // it, which ends the loop.
    for (std::size_t start = 0; start < targets.size();) {
        const auto end = std::min(targets.find_first_of(", ", start), targets.size());
        if (end > start) names.push_back(targets.substr(start, end - start));
        start = end + 1;
    }
    // Every name is checked before any call is added, so one bad name places no call at all. With
    // SIP calls the looser rule applies: not empty and at most 1024 characters.
    if (names.empty()) return Error(kEmptyTarget);
    for (auto name : names)
        if (sipCalls_ ? !ValidSipTarget(name) : !ValidTarget(name)) return Error(kCallInvalidHandle);

    Replies replies;
    int confId = 0;
    for (auto name : names) {
        // Each call is stamped with the clock's time. With several names the first call's id
        // becomes every call's conference id, so "CALL a, b" creating calls 4 and 5 gives both
        // confId 4. A single call keeps 0.
        StandinCall& call = directory_.AddCall(name, clock_());
        if (names.size() > 1) call.confId = confId = confId ? confId : call.id;
        // SIP calls report their own progress through Place. Simulated calls are stepped at once
        // through UNPLACED, ROUTING and RINGING, each told as a STATUS line, and are left RINGING.
        if (sipCalls_) {
            for (auto& reply : sipCalls_->Place(call)) replies.push_back(std::move(reply));
            continue;
        }
        const std::string id = std::to_string(call.id);
        for (const char* status : {"UNPLACED", "ROUTING", "RINGING"}) {
            call.status = status;
            replies.push_back(PropertyReply("CALL", id, "STATUS", status));
        }
    }
    return replies;
}

std::vector<std::string> CommandResponder::SendMessage(std::string_view rest) {
    const std::string_view target = TakeWord(rest);
    if (!ValidTarget(target)) return Error(kMessageInvalidHandle);
    // The text is the rest exactly as given, inner and trailing spaces kept. The message is stored
    // as SENT at once, and both SENDING and SENT are reported.
    if (rest.empty()) return Error(kEmptyMessage);
    StandinMessage& message = directory_.AddMessage(target, rest, clock_());
    // Protocols from 3 on report instant messages as chat messages.
    const std::string_view kind = protocol_ >= 3 ? "CHATMESSAGE" : "MESSAGE";
    const std::string id = std::to_string(message.id);
    message.status = "SENT";
    return {PropertyReply(kind, id, "STATUS", "SENDING"), PropertyReply(kind, id, "STATUS", "SENT")};
}

std::vector<std::string> CommandResponder::Open(std::string_view rest) {
    const std::string_view what = TakeWord(rest);
    const std::string_view tail = TrimEnd(rest);
    if (what == "IM") {
        // The IM text keeps its inner spaces and loses only trailing ones. The reply adds it after
        // one space only when there is some.
        std::string_view text = rest;
        const std::string_view handle = TakeWord(text);
        if (!ValidTarget(handle)) return Error(kInvalidUserHandle);
        text = TrimEnd(text);
        return One("OPEN IM " + std::string(handle) + (text.empty() ? "" : " " + std::string(text)));
    }
    if (what == "CHAT") {
        if (!directory_.FindChat(tail)) return Error(kInvalidChatName);
        return One("OPEN CHAT " + std::string(tail));
    }
    if (what == "ADDAFRIEND" || what == "USERINFO") {
        // ADDAFRIEND may come without a handle and USERINFO may not. A handle that is given must
        // be a valid name or number.
        if (!tail.empty() && !ValidTarget(tail)) return Error(kInvalidUserHandle);
        if (what == "USERINFO" && tail.empty()) return Error(kInvalidUserHandle);
        return One("OPEN " + std::string(what) + (tail.empty() ? "" : " " + std::string(tail)));
    }
    static constexpr std::string_view kWindows[] = {"PROFILE", "OPTIONS", "CALLHISTORY", "CONTACTS",
                                                    "DIALPAD", "SEARCH",  "VIDEOTEST"};
    // These windows take no argument, so "OPEN OPTIONS x" gives kInvalidOpenWhat.
    if (std::find(std::begin(kWindows), std::end(kWindows), what) != std::end(kWindows) && tail.empty())
        return One("OPEN " + std::string(what));
    return Error(kInvalidOpenWhat);
}

}  // namespace tolvane::phone
