// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/search_replies.h"

#include "tools/skype-standin/api_errors.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

namespace tolvane::phone {
namespace {

// Each char is cast to unsigned char before std::tolower, which must not be given a negative value
// other than EOF.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Only `text` is lowered here, so the caller must pass `lowerPart` already lowercased. Example:
// "Alice" contains "lic".
bool Contains(std::string_view text, std::string_view lowerPart) {
    return Lower(text).find(lowerPart) != std::string::npos;
}

// Example: "CALLS" with {"3","5"} gives "CALLS 3, 5". With no items it gives "CALLS" alone, with
// no trailing space.
std::string ListReply(std::string_view word, const std::vector<std::string>& items) {
    std::string reply(word);
    for (std::size_t n = 0; n < items.size(); ++n) {
        reply += n == 0 ? " " : ", ";
        reply += items[n];
    }
    return reply;
}

// A call counts as active only in one of these statuses. Any other status leaves it out of
// ACTIVECALLS.
bool ActiveCall(const StandinCall& call) {
    static constexpr std::string_view kActive[] = {"UNPLACED",   "ROUTING", "EARLYMEDIA", "RINGING",
                                                   "INPROGRESS", "ONHOLD",  "LOCALHOLD",  "REMOTEHOLD"};
    return std::find(std::begin(kActive), std::end(kActive), call.status) != std::end(kActive);
}

// An empty target keeps calls with any partner. Ids come out in the order the directory's Calls()
// yields them.
std::vector<std::string> Calls(StandinDirectory& directory, std::string_view target,
                               const std::function<bool(const StandinCall&)>& keep) {
    std::vector<std::string> items;
    for (const auto& [id, call] : directory.Calls())
        if (keep(call) && (target.empty() || call.partnerHandle == target)) items.push_back(std::to_string(id));
    return items;
}

std::vector<std::string> Messages(StandinDirectory& directory, std::string_view target,
                                  const std::function<bool(const StandinMessage&)>& keep) {
    std::vector<std::string> items;
    for (const auto& [id, message] : directory.Messages())
        if (keep(message) && (target.empty() || message.partnerHandle == target)) items.push_back(std::to_string(id));
    return items;
}

// Only the seen flag decides whether a message counts as missed.
bool Unread(const StandinMessage& message) { return !message.seen; }

std::vector<std::string> Chats(StandinDirectory& directory, const std::function<bool(const StandinChat&)>& keep) {
    std::vector<std::string> items;
    for (const auto& chat : directory.Chats())
        if (keep(chat)) items.push_back(chat.name);
    return items;
}

}  // namespace

// `what` is compared exactly and case-sensitively. Any word not matched below gets
// kSearchUnknownWhat.
std::string SearchReply(StandinDirectory& directory, std::string_view what, std::string_view target) {
    auto all = [](const auto&) { return true; };
    // Searches that list everything of a kind take no target.
    auto noTarget = [&](std::string_view word, const std::vector<std::string>& items) {
        return target.empty() ? ListReply(word, items) : ErrorReply(kSearchTargetNotAllowed);
    };

    // The target is required. Matching is a case-insensitive substring test against the handle or
    // the full name. Example: "ALI" finds a user with handle "alice".
    if (what == "USERS") {
        if (target.empty()) return ErrorReply(kEmptyTarget);
        const std::string part = Lower(target);
        std::vector<std::string> items;
        for (const auto& user : directory.Users())
            if (Contains(user.handle, part) || Contains(user.fullname, part)) items.push_back(user.handle);
        return ListReply("USERS", items);
    }
    if (what == "FRIENDS") {
        std::vector<std::string> items;
        for (const auto& user : directory.Users())
            if (user.buddyStatus == 3) items.push_back(user.handle);
        return noTarget("FRIENDS", items);
    }
    // Only CALLS, MESSAGES and CHATMESSAGES filter by a target, matched exactly against the
    // partner handle. The other searches go through noTarget and refuse one.
    if (what == "CALLS") return ListReply("CALLS", Calls(directory, target, all));
    // The reply word is not always the search word: ACTIVECALLS answers "CALLS", and
    // MISSEDCHATMESSAGES answers "CHATMESSAGES".
    if (what == "ACTIVECALLS") return noTarget("CALLS", Calls(directory, {}, ActiveCall));
    if (what == "MISSEDCALLS")
        return noTarget("MISSEDCALLS", Calls(directory, {}, [](const StandinCall& c) { return c.status == "MISSED"; }));
    if (what == "MESSAGES") return ListReply("MESSAGES", Messages(directory, target, all));
    if (what == "MISSEDMESSAGES") return noTarget("MISSEDMESSAGES", Messages(directory, {}, Unread));
    // Lists the same stored messages as MESSAGES, under a different reply word.
    if (what == "CHATMESSAGES") return ListReply("CHATMESSAGES", Messages(directory, target, all));
    if (what == "MISSEDCHATMESSAGES") return noTarget("CHATMESSAGES", Messages(directory, {}, Unread));
    // These three words list every chat, with no filter.
    if (what == "CHATS" || what == "ACTIVECHATS" || what == "RECENTCHATS")
        return noTarget("CHATS", Chats(directory, all));
    // A chat is missed when any of its message ids names a stored message not yet seen. Ids with
    // no stored message do not count.
    if (what == "MISSEDCHATS") {
        return noTarget("CHATS", Chats(directory, [&directory](const StandinChat& chat) {
                            return std::any_of(chat.messages.begin(), chat.messages.end(), [&directory](int id) {
                                const auto* message = directory.FindMessage(id);
                                return message && !message->seen;
                            });
                        }));
    }
    if (what == "BOOKMARKEDCHATS")
        return noTarget("CHATS", Chats(directory, [](const StandinChat& chat) { return chat.bookmarked; }));
    return ErrorReply(kSearchUnknownWhat);
}

}  // namespace tolvane::phone
