// SPDX-License-Identifier: GPL-3.0-or-later

#include "skype/reply_words.h"

namespace tolvane::skype {

// Builds a 256-entry table indexed by byte value, with each byte of chars marked true, so testing
// a character is a single array read. The cast to unsigned char keeps bytes above 127 from giving
// a negative index.
TDelimiters MakeDelimiters(std::string_view chars) {
    TDelimiters set{};
    for (char c : chars) set[static_cast<unsigned char>(c)] = true;
    return set;
}

// Cuts the first token off Source. It skips leading delimiters, takes the run up to the next
// delimiter, then skips the delimiters after it and erases all of that. With space delimiters, "
// 42 STATUS ROUTING" returns "42" and leaves "STATUS ROUTING". If Source is empty or holds only
// delimiters, the result is empty and Source ends up empty.
std::string TSkypeControl::getFirstDelimited(std::string& Source, const TDelimiters& Delimiters) {
    const auto isDelimiter = [&](char c) { return Delimiters[static_cast<unsigned char>(c)]; };
    std::size_t pos = 0;
    while (pos < Source.size() && isDelimiter(Source[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < Source.size() && !isDelimiter(Source[pos])) ++pos;
    std::string result = Source.substr(start, pos - start);
    while (pos < Source.size() && isDelimiter(Source[pos])) ++pos;
    // Erasing the trailing delimiters as well means the next call, and the Params that evaluators
    // keep as a value, start at text rather than at a space.
    Source.erase(0, pos);
    return result;
}

// Routes one reply by its first word. On an exact match it calls that row's member evaluator with
// the rest of the reply; a row without an evaluator hands its search type to
// EvaluateSEARCHRESULTS. An empty keyword, or one with no row, does nothing.
void TSkypeControl::DispatchMessage(std::string Keyword, std::string Params) {
    if (Keyword.empty()) return;

    using Evaluator = void (TSkypeControl::*)(std::string);
    // Search rows have no evaluator of their own: they carry their search type.
    struct Route {
        std::string_view keyword;
        Evaluator evaluate;
        // Read only when evaluate is null; rows with an evaluator fill it with stUsers, which is
        // never used.
        TSkypeSearchType search;
    };
    // Checked in this order; the first exact, case-sensitive match wins.
    static const Route routes[] = {
        {"ERROR", &TSkypeControl::EvaluateERROR, stUsers},
        {"USERSTATUS", &TSkypeControl::EvaluateUSERSTATUS, stUsers},
        {"USER", &TSkypeControl::EvaluateUSER, stUsers},
        {"NAME", &TSkypeControl::EvaluateNAME, stUsers},
        {"PROTOCOL", &TSkypeControl::EvaluatePROTOCOL, stUsers},
        {"PONG", &TSkypeControl::EvaluatePONG, stUsers},
        {"CALL", &TSkypeControl::EvaluateCALL, stUsers},
        {"MESSAGE", &TSkypeControl::EvaluateMESSAGE, stUsers},
        {"CONNSTATUS", &TSkypeControl::EvaluateCONNSTATUS, stUsers},
        {"CURRENTUSERHANDLE", &TSkypeControl::EvaluateCURRENTUSERHANDLE, stUsers},
        {"USERS", nullptr, stUsers},
        {"FRIENDS", nullptr, stFriends},
        {"CALLS", nullptr, stCalls},
        {"MISSEDCALLS", nullptr, stMissedCalls},
        {"MESSAGES", nullptr, stMessages},
        {"MISSEDMESSAGES", nullptr, stMissedMessages},
        {"CHATS", nullptr, stChats},
        {"CHATMESSAGES", nullptr, stChatMsgs},
        {"CALLHISTORYCHANGED", &TSkypeControl::EvaluateCALLHISTORYCHANGED, stUsers},
        {"IMHISTORYCHANGED", &TSkypeControl::EvaluateIMHISTORYCHANGED, stUsers},
        {"AUDIO_IN", &TSkypeControl::EvaluateAUDIO_IN, stUsers},
        {"AUDIO_OUT", &TSkypeControl::EvaluateAUDIO_OUT, stUsers},
        {"MUTE", &TSkypeControl::EvaluateMUTE, stUsers},
        {"PRIVILEGE", &TSkypeControl::EvaluatePRIVILEGE, stUsers},
        {"PROFILE", &TSkypeControl::EvaluatePROFILE, stUsers},
        {"SKYPEVERSION", &TSkypeControl::EvaluateSKYPEVERSION, stUsers},
        {"CHAT", &TSkypeControl::EvaluateCHAT, stUsers},
        {"CHATMESSAGE", &TSkypeControl::EvaluateCHATMESSAGE, stUsers},
    };
    // The comparison is exact, so "CHATMESSAGES" matches neither "CHAT" nor "CHATMESSAGE". Every
    // keyword in the table is distinct, so each reply can match one row at most.
    for (const Route& route : routes) {
        if (route.keyword != Keyword) continue;
        if (route.evaluate != nullptr)
            (this->*route.evaluate)(std::move(Params));
        else
            EvaluateSEARCHRESULTS(route.search, std::move(Params));
        // Returning at the first match keeps a reply from reaching more than one evaluator.
        return;
    }
    // Unknown keywords are dropped; the application saw the text through OnCopyData.
}

// Reports an unsupported value through FOnNotSupportedError. With AbortRequest true, a pending
// blocking request is also marked failed. Every evaluator in these files passes false, so their
// reports leave the request state untouched.
void TSkypeControl::NotSupportedError(std::string errormsg, bool AbortRequest) {
    // The waiting request ends before the handler runs, so a handler sees it finished.
    if (FRequestPending && AbortRequest) {
        FRequestFailed = true;
        FRequestPending = false;
    }
    Fire(FOnNotSupportedError, std::move(errormsg));
}

}  // namespace tolvane::skype
