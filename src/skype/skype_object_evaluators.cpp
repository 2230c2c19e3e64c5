// SPDX-License-Identifier: GPL-3.0-or-later
// Evaluators of replies about one object (user, call, message, chat, chat
// message) and of search result lists. Nothing is cached: every reply is
// reported, may complete a waiting blocking request, and is forgotten.
#include "skype/reply_words.h"

namespace tolvane::skype {

namespace {

// The key a property reply answers: keyword, object word, property word as received.
std::string PropertyKey(std::string_view keyword, std::string_view object, std::string_view property) {
    // For keyword CALL, object 17 and property STATUS this gives "CALL 17 STATUS".
    std::string key;
    key.append(keyword).append(" ").append(object).append(" ").append(property);
    return key;
}

}  // namespace

// Parses "<handle> <property> <value>": the handle and the property word are cut off, and Params
// keeps the rest as the value. An empty handle drops the reply. The protocol check runs whether or
// not CompleteRequest lets the event fire, so an unexpected property is reported even when a
// waiting request takes the reply.
void TSkypeControl::EvaluateUSER(std::string Params) {
    std::string handle = getFirstDelimited(Params, SpaceDelimiters());
    if (handle.empty()) return;
    const std::string word = getFirstDelimited(Params, SpaceDelimiters());
    const auto property = ValueOf<TSkypeUserProperty>(USERPROPERTY_STR, word);
    // The key uses the word as received, not the parsed property, so a word ValueOf does not know
    // still matches a request keyed by the same text.
    const bool fire = CompleteRequest(PropertyKey("USER", handle, word), Params);
    if (!Permitted(READABLE_USERPROPERTY, property, FProtocol))
        NotSupportedError(UnexpectedValueMessage("Received user property \"", word, kPropertyMiddle, FProtocol), false);
    if (fire) Fire(FOnUserInfo, std::move(handle), property, std::move(Params));
}

// A missing or non-numeric id becomes -1, which drops the reply; ids must be non-negative.
void TSkypeControl::EvaluateCALL(std::string Params) {
    const std::int32_t id = StrToIntDef(getFirstDelimited(Params, SpaceDelimiters()), -1);
    if (id < 0) return;
    const std::string word = getFirstDelimited(Params, SpaceDelimiters());
    const auto property = ValueOf<TSkypeCallProperty>(CALLPROPERTY_STR, word);
    bool fire = CompleteRequest(PropertyKey("CALL", std::to_string(id), word), Params);
    // A blocking call learns its call's id from the first call that starts routing.
    if (FRequestPending && property == cpStatus && Params == "ROUTING") fire = CompleteRequest("CALL", id);
    if (!Permitted(READABLE_CALLPROPERTY, property, FProtocol))
        NotSupportedError(UnexpectedValueMessage("Received call property \"", word, kPropertyMiddle, FProtocol), false);
    if (fire) Fire(FOnCallInfo, id, property, std::move(Params));
}

void TSkypeControl::EvaluateMESSAGE(std::string Params) {
    const std::int32_t id = StrToIntDef(getFirstDelimited(Params, SpaceDelimiters()), -1);
    if (id < 0) return;
    const std::string word = getFirstDelimited(Params, SpaceDelimiters());
    const auto property = ValueOf<TSkypeMessageProperty>(MESSAGEPROPERTY_STR, word);
    const bool fire = CompleteRequest(PropertyKey("MESSAGE", std::to_string(id), word), Params);
    if (!Permitted(READABLE_MESSAGEPROPERTY, property, FProtocol))
        NotSupportedError(UnexpectedValueMessage("Received message property \"", word, kPropertyMiddle, FProtocol),
                          false);
    if (fire) Fire(FOnMessageInfo, id, property, std::move(Params));
}

// Chats are keyed by name, not by number; an empty name drops the reply.
void TSkypeControl::EvaluateCHAT(std::string Params) {
    std::string name = getFirstDelimited(Params, SpaceDelimiters());
    if (name.empty()) return;
    const std::string word = getFirstDelimited(Params, SpaceDelimiters());
    const auto property = ValueOf<TSkypeChatProperty>(CHATPROPERTY_STR, word);
    const bool fire = CompleteRequest(PropertyKey("CHAT", name, word), Params);
    if (!Permitted(READABLE_CHATPROPERTY, property, FProtocol))
        NotSupportedError(UnexpectedValueMessage("Received chat property \"", word, kPropertyMiddle, FProtocol), false);
    if (fire) Fire(FOnChatInfo, std::move(name), property, std::move(Params));
}

void TSkypeControl::EvaluateCHATMESSAGE(std::string Params) {
    const std::int32_t id = StrToIntDef(getFirstDelimited(Params, SpaceDelimiters()), -1);
    if (id < 0) return;
    const std::string word = getFirstDelimited(Params, SpaceDelimiters());
    const auto property = ValueOf<TSkypeChatMsgProperty>(CHATMSGPROPERTY_STR, word);
    const bool fire = CompleteRequest(PropertyKey("CHATMESSAGE", std::to_string(id), word), Params);
    if (!Permitted(READABLE_CHATMSGPROPERTY, property, FProtocol))
        NotSupportedError(UnexpectedValueMessage("Received chatmessage property \"", word, kPropertyMiddle, FProtocol),
                          false);
    if (fire) Fire(FOnChatMsgInfo, id, property, std::move(Params));
}

// Splits Params on spaces and commas, so "alice, bob" gives alice and bob. The loop stops at the
// first empty token, and since getFirstDelimited skips runs of delimiters, that happens only once
// the text is used up.
void TSkypeControl::EvaluateSEARCHRESULTS(TSkypeSearchType SearchType, std::string Params) {
    static const TDelimiters listDelimiters = MakeDelimiters(" ,");
    TStringList list;
    for (std::string item = getFirstDelimited(Params, listDelimiters); !item.empty();
         item = getFirstDelimited(Params, listDelimiters))
        list.push_back(std::move(item));

    const std::string_view typeWord = WordOf(SEARCHTYPE_STR, SearchType);
    bool fire = true;
    // Only a waiting request keyed by this search type's word is completed here. Results of other
    // searches keep fire true and go straight to the event.
    if (FRequestPending && FRequestKey == typeWord) {
        // One line per item; the blocking search rebuilds its list from it.
        std::string text;
        // Items alice and bob become "alice\r\nbob\r\n".
        for (const auto& item : list) text.append(item).append("\r\n");
        fire = CompleteRequest(typeWord, std::move(text));
    }
    if (!Permitted(SEARCHABLE_TYPE, SearchType, FProtocol))
        NotSupportedError(UnexpectedValueMessage("Search result of type \"", typeWord, kSearchMiddle, FProtocol),
                          false);
    // The handler takes the list over; without one it ends here.
    if (fire) Fire(FOnSearchResult, SearchType, std::move(list));
}

}  // namespace tolvane::skype
