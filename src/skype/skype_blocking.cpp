// SPDX-License-Identifier: GPL-3.0-or-later
// Blocking requests: each sends the command of its non-blocking twin, then
// keeps the thread's messages flowing until the evaluators have stored the
// answer in the request slot (or failed it), and returns that answer.
#include "skype/skype_control.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tolvane::skype {

namespace {

// The lines of a text, as a string list takes a whole text: CR LF, CR or LF
// end a line, and a last line without an end still counts.
TStringList LinesOf(const std::string& text) {
    TStringList lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        lines.emplace_back(text, pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    return lines;
}

}  // namespace

void TSkypeControl::ResetRequest() {
    FRequestPending = false;
    FRequestKey.clear();
    FRequestResult = std::string{};
    FRequestFailed = false;
}

bool TSkypeControl::CompleteRequest(std::string_view Key, TRequestResult Value) {
    if (!FRequestPending || FRequestKey != Key) return true;
    FRequestResult = std::move(Value);
    FRequestPending = false;
    return FNotifyOnRequest;
}

template <class T>
T TSkypeControl::RunRequest(const std::string& Key, T OnFailure, const std::function<void()>& Command) {
    // One slot per component: a request started while another waits would
    // take it over, so it is refused and the waiting one goes on.
    if (FRequestRunning) return OnFailure;

    // Leaves the slot idle however the request ends, also when a handler throws.
    struct Finish {
        TSkypeControl& control;
        ~Finish() {
            control.ResetRequest();
            control.FRequestRunning = false;
        }
    } finish{*this};
    FRequestRunning = true;

    ResetRequest();
    FRequestKey = Key;
    FRequestPending = true;
    Command();

    using Clock = std::chrono::steady_clock;
    const bool bounded = FRequestTimeout > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(bounded ? FRequestTimeout : 0);
    while (FRequestPending) {
        if (bounded && Clock::now() >= deadline) {
            // No answer in time: give up as if the request had failed.
            FRequestFailed = true;
            FRequestPending = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FWindows.ProcessMessages();
    }

    if (!FRequestFailed)
        if (const T* value = std::get_if<T>(&FRequestResult)) return *value;
    return OnFailure;
}

TStringList TSkypeControl::blSearch(TSkypeSearchType SearchType, const std::string& Target) {
    const std::string text = RunRequest<std::string>(std::string(WordOf(SEARCHTYPE_STR, SearchType)), {},
                                                     [&] { Search(SearchType, Target); });
    return LinesOf(text);
}

std::string TSkypeControl::blGetProperty(const std::string& Username, TSkypeUserProperty UserProperty) {
    std::string key = "USER " + Username + " ";
    key.append(WordOf(USERPROPERTY_STR, UserProperty));
    return RunRequest<std::string>(key, {}, [&] { GetProperty(Username, UserProperty); });
}

std::string TSkypeControl::blGetProperty(std::int32_t CallId, TSkypeCallProperty CallProperty) {
    std::string key = "CALL " + std::to_string(CallId) + " ";
    key.append(WordOf(CALLPROPERTY_STR, CallProperty));
    return RunRequest<std::string>(key, {}, [&] { GetProperty(CallId, CallProperty); });
}

std::string TSkypeControl::blGetProperty(std::int32_t MessageID, TSkypeMessageProperty MessageProperty) {
    std::string key = "MESSAGE " + std::to_string(MessageID) + " ";
    key.append(WordOf(MESSAGEPROPERTY_STR, MessageProperty));
    return RunRequest<std::string>(key, {}, [&] { GetProperty(MessageID, MessageProperty); });
}

std::string TSkypeControl::blGetProperty(const std::string& Chatname, TSkypeChatProperty ChatProperty) {
    std::string key = "CHAT " + Chatname + " ";
    key.append(WordOf(CHATPROPERTY_STR, ChatProperty));
    return RunRequest<std::string>(key, {}, [&] { GetProperty(Chatname, ChatProperty); });
}

std::string TSkypeControl::blGetProperty(std::int32_t ChatMsgID, TSkypeChatMsgProperty ChatMsgProperty) {
    std::string key = "CHATMESSAGE " + std::to_string(ChatMsgID) + " ";
    key.append(WordOf(CHATMSGPROPERTY_STR, ChatMsgProperty));
    return RunRequest<std::string>(key, {}, [&] { GetProperty(ChatMsgID, ChatMsgProperty); });
}

TSkypeUserStatus TSkypeControl::blGetUserStatus() {
    return static_cast<TSkypeUserStatus>(
        RunRequest<std::uint8_t>("USERSTATUS", usUnknown, [this] { GetUserStatus(); }));
}

TSkypeConnStatus TSkypeControl::blGetConnStatus() {
    return static_cast<TSkypeConnStatus>(
        RunRequest<std::uint8_t>("CONNSTATUS", csOffline, [this] { GetConnStatus(); }));
}

std::string TSkypeControl::blGetAudioInInfo() {
    return RunRequest<std::string>("AUDIO_IN", {}, [this] { GetAudioInInfo(); });
}

std::string TSkypeControl::blGetAudioOutInfo() {
    return RunRequest<std::string>("AUDIO_OUT", {}, [this] { GetAudioOutInfo(); });
}

std::string TSkypeControl::blGetCurrentUserHandle() {
    return RunRequest<std::string>("CURRENTUSERHANDLE", {}, [this] { GetCurrentUserHandle(); });
}

bool TSkypeControl::blGetMuteInfo() {
    return RunRequest<bool>("MUTE", false, [this] { GetMuteInfo(); });
}

bool TSkypeControl::blGetPrivilegeInfo(TSkypePrivilege priv) {
    return RunRequest<bool>("PRIVILEGE", false, [&] { GetPrivilegeInfo(priv); });
}

std::string TSkypeControl::blGetProfileInfo(TSkypeProfile priv) {
    return RunRequest<std::string>("PROFILE", {}, [&] { GetProfileInfo(priv); });
}

std::string TSkypeControl::blGetSkypeVersion() {
    return RunRequest<std::string>("SKYPEVERSION", {}, [this] { GetSkypeVersion(); });
}

std::int32_t TSkypeControl::blCall(const std::string& Target) {
    return RunRequest<std::int32_t>("CALL", -1, [&] { Call(Target); });
}

}  // namespace tolvane::skype
