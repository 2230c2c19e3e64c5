// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A test bed whose component has every reply handler assigned: each event
// appends one line to `log` ("Name[arg][arg]"), so a test compares the
// events of a reply, their arguments and their order in one go. A blocking
// request can be started with a reply delivered while it waits, followed by
// a probe that records the request slot as the reply left it.

#include "tests/skype/support/skype_test_bed.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane::testing {

using namespace tolvane::skype;

// A request slot value as text: "u8:1", "i32:42", "bool:0", "text:[...]".
inline std::string Show(const TRequestResult& value) {
    // There is one overload for each alternative the request slot can hold. The uint8_t value goes
    // through std::to_string as an integer, so 1 prints as "1" rather than as a control character.
    struct Visitor {
        std::string operator()(const std::string& s) const { return "text:[" + s + "]"; }
        std::string operator()(std::uint8_t v) const { return "u8:" + std::to_string(v); }
        std::string operator()(std::int32_t v) const { return "i32:" + std::to_string(v); }
        std::string operator()(bool v) const { return std::string("bool:") + (v ? "1" : "0"); }
    };
    return std::visit(Visitor{}, value);
}

// Joins items with "|" and no trailing separator: {"a","b","c"} gives "a|b|c", an empty list gives
// "" and a single item gives just that item.
inline std::string Join(const TStringList& items) {
    std::string text;
    for (std::size_t n = 0; n < items.size(); ++n) text += (n ? "|" : "") + items[n];
    return text;
}

// The blocking requests the tables name, with the value they return as text.
enum class Request {
    UserStatus,
    ConnStatus,
    CurrentUserHandle,
    AudioIn,
    AudioOut,
    Mute,
    Privilege,
    Profile,
    Version,
    // Runs blCall, whose result is the call id, as the Call rows expect.
    Call,
    UserFullname,
    CallStatus,
    MessageBody,
    ChatTopic,
    ChatMsgBody,
    // The three search entries pass fixed queries; only the search type decides which result
    // replies complete them.
    SearchUsers,
    SearchFriends,
    SearchMessages,
};

// Relies on SkypeTestBed for control, client, app, Attach and Receive; this struct adds the
// handlers, the log and the probe.
struct ReplyRecorder : SkypeTestBed {
    // It is never cleared, so a test that receives several replies sees all their events in
    // arrival order.
    std::vector<std::string> log;
    // The slot when the probe text arrived: "pending", "failed" or "done:<value>".
    std::string probed;

    // This text is delivered between the reply and the closing "ERROR 0"; the OnCopyData handler
    // reacts only to exactly this text.
    static constexpr std::string_view kProbe = "PROBE";

    // Appends each argument in brackets: Add("Error", {"9", "two words"}) logs "Error[9][two
    // words]", and no arguments log the bare name, as in "CallHistoryChanged".
    void Add(std::string name, std::initializer_list<std::string> args) {
        for (const auto& a : args) name += "[" + a + "]";
        log.push_back(std::move(name));
    }

    // Attaches before assigning the handlers, so events fired while Attach runs are not logged;
    // the default protocol is 4.
    explicit ReplyRecorder(int protocol = 4) {
        Attach(protocol);
        control.OnError() = [this](std::int32_t c, std::string d) { Add("Error", {std::to_string(c), d}); };
        control.OnUserStatus() = [this](TSkypeUserStatus s) { Add("UserStatus", {std::to_string(s)}); };
        control.OnName() = [this](std::string n) { Add("Name", {n}); };
        control.OnProtocol() = [this](std::int32_t p) { Add("Protocol", {std::to_string(p)}); };
        // Logs "self" when the sender is the component itself, which is what the PONG rows expect.
        control.OnPong() = [this](TObject* sender) { Add("Pong", {sender == &control ? "self" : "other"}); };
        control.OnConnStatus() = [this](TSkypeConnStatus s) { Add("ConnStatus", {std::to_string(s)}); };
        control.OnCurrentUserHandle() = [this](std::string h) { Add("CurrentUserHandle", {h}); };
        control.OnCallHistoryChanged() = [this](TObject*) { Add("CallHistoryChanged", {}); };
        control.OnIMHistoryChanged() = [this](TObject*) { Add("IMHistoryChanged", {}); };
        control.OnAudioInInfo() = [this](std::string d) { Add("AudioIn", {d}); };
        control.OnAudioOutInfo() = [this](std::string d) { Add("AudioOut", {d}); };
        // std::to_string(bool) yields "1" or "0".
        control.OnMuteInfo() = [this](bool m) { Add("Mute", {std::to_string(m)}); };
        control.OnPrivilegeInfo() = [this](TSkypePrivilege p, bool g) {
            Add("Privilege", {std::to_string(p), std::to_string(g)});
        };
        control.OnProfileInfo() = [this](TSkypeProfile p, std::string d) { Add("Profile", {std::to_string(p), d}); };
        control.OnVersionInfo() = [this](std::string v) { Add("Version", {v}); };
        control.OnUserInfo() = [this](std::string u, TSkypeUserProperty p, std::string d) {
            Add("User", {u, std::to_string(p), d});
        };
        control.OnCallInfo() = [this](std::int32_t id, TSkypeCallProperty p, std::string d) {
            Add("Call", {std::to_string(id), std::to_string(p), d});
        };
        control.OnMessageInfo() = [this](std::int32_t id, TSkypeMessageProperty p, std::string d) {
            Add("Message", {std::to_string(id), std::to_string(p), d});
        };
        control.OnChatInfo() = [this](std::string n, TSkypeChatProperty p, std::string d) {
            Add("Chat", {n, std::to_string(p), d});
        };
        control.OnChatMsgInfo() = [this](std::int32_t id, TSkypeChatMsgProperty p, std::string d) {
            Add("ChatMsg", {std::to_string(id), std::to_string(p), d});
        };
        control.OnSearchResult() = [this](TSkypeSearchType t, TStringList items) {
            Add("Search", {std::to_string(t), Join(items)});
        };
        control.OnNotSupportedError() = [this](std::string m) { Add("NotSupported", {m}); };
        // This handler sees the raw text of every incoming message, not only the probe. It checks
        // pending first, then failed, so a slot that is both reads as pending; otherwise the
        // stored result is shown with its type.
        control.OnCopyData() = [this](std::string raw) {
            if (std::string_view(raw) != kProbe) return;
            probed = control.RequestPending()  ? "pending"
                     : control.RequestFailed() ? "failed"
                                               : "done:" + Show(control.RequestResult());
        };
    }

    // Runs `request`; whatever command it sends is answered with `reply`, the
    // probe, and "ERROR 0", which ends a wait that the reply left open.
    std::string RunWith(Request request, const std::string& reply) {
        // Called for each text the component sends. Posting instead of sending puts the three
        // texts on the desktop queue in this order, so they arrive while the blocking request
        // waits. The reply is captured by value so the handler keeps its own copy.
        client.OnText = [this, reply](const ReceivedText&) {
            client.PostText(app.ApplicationWindow(), reply);
            client.PostText(app.ApplicationWindow(), std::string(kProbe));
            // ERROR 0 fires no Error event, as the ERROR 0 row shows, so the log keeps only what
            // the reply produced. It still ends a wait the reply did not complete, and such
            // requests return their default, such as -1 from blCall or the empty text.
            client.PostText(app.ApplicationWindow(), "ERROR 0");
        };
        std::string result = Run(request);
        // Cleared so that texts sent after the request are not answered again.
        client.OnText = nullptr;
        return result;
    }

    // The fixed arguments decide which replies can complete each request: handle "alice", call 7,
    // message 5, chat "#chat", chat message 9, privilege spSkypeOut and profile spfPSTNBalance.
    // Each result is formatted with a prefix or brackets, so a returned empty text still shows as
    // "[]".
    std::string Run(Request request) {
        switch (request) {
            case Request::UserStatus:
                return "status " + std::to_string(control.blGetUserStatus());
            case Request::ConnStatus:
                return "conn " + std::to_string(control.blGetConnStatus());
            case Request::CurrentUserHandle:
                return "[" + control.blGetCurrentUserHandle() + "]";
            case Request::AudioIn:
                return "[" + control.blGetAudioInInfo() + "]";
            case Request::AudioOut:
                return "[" + control.blGetAudioOutInfo() + "]";
            case Request::Mute:
                return control.blGetMuteInfo() ? "true" : "false";
            case Request::Privilege:
                return control.blGetPrivilegeInfo(spSkypeOut) ? "true" : "false";
            case Request::Profile:
                return "[" + control.blGetProfileInfo(spfPSTNBalance) + "]";
            case Request::Version:
                return "[" + control.blGetSkypeVersion() + "]";
            case Request::Call:
                return "id " + std::to_string(control.blCall("echo123"));
            case Request::UserFullname:
                return "[" + control.blGetProperty("alice", upFullname) + "]";
            case Request::CallStatus:
                return "[" + control.blGetProperty(7, cpStatus) + "]";
            case Request::MessageBody:
                return "[" + control.blGetProperty(5, mpBody) + "]";
            case Request::ChatTopic:
                return "[" + control.blGetProperty("#chat", chTopic) + "]";
            case Request::ChatMsgBody:
                return "[" + control.blGetProperty(9, cmBody) + "]";
            case Request::SearchUsers:
                return "list [" + Join(control.blSearch(stUsers, "a")) + "]";
            case Request::SearchFriends:
                return "list [" + Join(control.blSearch(stFriends, "")) + "]";
            case Request::SearchMessages:
                return "list [" + Join(control.blSearch(stMessages, "x")) + "]";
        }
        // Reached only for a value outside the enumerators.
        return {};
    }

    // True when the slot holds nothing: not pending, not failed, no key, and an empty text as its
    // result. Tests check it after a request finishes and after a reply with no request waiting.
    bool SlotIdle() const {
        return !control.RequestPending() && !control.RequestFailed() && control.RequestKey().empty() &&
               control.RequestResult() == TRequestResult{std::string{}};
    }
};

// A reply while a blocking request waits: what the request returns, the slot
// as the reply left it, and the events that fired.
struct CompletionCase {
    int protocol;
    Request request;
    std::string reply;
    // What Run formatted from the blocking call's return value.
    std::string returned;
    // The probed text as the probe found it: "pending", "failed" or "done:" followed by Show of
    // the result.
    std::string slot;
    // The log lines the reply fired; for a reply that completes the request, its own event is
    // absent.
    std::vector<std::string> events;
};

// Request is printed as its enumerator's integer because it has no text form.
inline void PrintTo(const CompletionCase& c, std::ostream* os) {
    *os << "protocol " << c.protocol << ", request " << static_cast<int>(c.request) << ": " << c.reply;
}

// Status and object replies instantiate this one table-driven test.
class RequestCompletion : public ::testing::TestWithParam<CompletionCase> {};

// Matches what the OnNotSupportedError handler logs for a message text.
inline std::string NotSupported(const std::string& text) { return "NotSupported[" + text + "]"; }

}  // namespace tolvane::testing
