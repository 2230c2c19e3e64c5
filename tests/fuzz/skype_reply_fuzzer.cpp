// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: arbitrary texts from an attached Skype client reach the
// component's transport, dispatcher and every evaluator, with every handler
// assigned and a blocking request waiting.
//
// Input: byte 0 picks the protocol, byte 1 the blocking request and whether
// the client answers inside the command or on the next message pass; the
// rest is split at line feeds into the texts the client sends, each as
// exactly its own bytes (no terminating zero).

#include "skype/skype_control.h"
#include "tests/skype/support/scripted_skype_client.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tolvane::skype;

namespace {

// One text in a buffer of exactly its size, so a read past cbData is caught.
struct Bytes {
    std::unique_ptr<char[]> data;
    std::uint32_t size = 0;
};

std::vector<Bytes> SplitTexts(const std::uint8_t* data, std::size_t size) {
    std::vector<Bytes> texts;
    std::size_t start = 0;
    for (std::size_t n = 0; n <= size; ++n) {
        if (n < size && data[n] != '\n') continue;
        Bytes b;
        b.size = static_cast<std::uint32_t>(n - start);
        b.data = std::make_unique<char[]>(b.size == 0 ? 1 : b.size);
        if (b.size > 0) std::memcpy(b.data.get(), data + start, b.size);
        texts.push_back(std::move(b));
        start = n + 1;
    }
    return texts;
}

void AssignEveryHandler(TSkypeControl& c, std::size_t& events) {
    auto count = [&events](auto&&...) { ++events; };
    c.OnError() = count;
    c.OnUserStatus() = count;
    c.OnUserInfo() = count;
    c.OnName() = count;
    c.OnProtocol() = count;
    c.OnCallInfo() = count;
    c.OnMessageInfo() = count;
    c.OnConnStatus() = count;
    c.OnCurrentUserHandle() = count;
    c.OnCallHistoryChanged() = count;
    c.OnIMHistoryChanged() = count;
    c.OnAudioInInfo() = count;
    c.OnAudioOutInfo() = count;
    c.OnMuteInfo() = count;
    c.OnPrivilegeInfo() = count;
    c.OnProfileInfo() = count;
    c.OnVersionInfo() = count;
    c.OnChatInfo() = count;
    c.OnChatMsgInfo() = count;
    c.OnNotSupportedError() = count;
    c.OnCopyData() = count;
    c.OnAttachSuccess() = count;
    c.OnAttachPending() = count;
    c.OnAttachRefused() = count;
    c.OnAPINotAvailable() = count;
    c.OnAPIAvailable() = count;
    // The handler owns the list; keep it past the call as an application may.
    c.OnSearchResult() = [&events](TSkypeSearchType, TStringList items) {
        static TStringList kept;
        kept = std::move(items);
        events += kept.size();
    };
    // A request started from a handler while one waits is refused at once.
    // (Only while one waits: started on its own it would wait for an answer.)
    c.OnPong() = [&c, &events](TObject*) {
        if (c.RequestPending()) events += c.blGetMuteInfo() ? 1 : 0;
    };
}

// Traps when an invariant breaks. A request returns its value on failure or
// what its own reply stored; a value read from another kind of reply would
// show as an impossible one.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void RunRequest(TSkypeControl& c, std::uint8_t which) {
    switch (which % 17) {
        case 0:
            c.blSearch(static_cast<TSkypeSearchType>(which / 17 % 14), "x");
            break;
        case 1:
            c.blGetProperty("alice", static_cast<TSkypeUserProperty>(which / 17 % 20));
            break;
        case 2:
            c.blGetProperty(7, static_cast<TSkypeCallProperty>(which / 17 % 16));
            break;
        case 3:
            c.blGetProperty(5, static_cast<TSkypeMessageProperty>(which / 17 % 9));
            break;
        case 4:
            c.blGetProperty("#chat", static_cast<TSkypeChatProperty>(which / 17 % 10));
            break;
        case 5:
            c.blGetProperty(9, static_cast<TSkypeChatMsgProperty>(which / 17 % 10));
            break;
        case 6:
            Check(c.blGetUserStatus() <= usSkypeMe);
            break;
        case 7:
            Check(c.blGetConnStatus() <= csLoggedOut);
            break;
        case 8:
            c.blGetAudioInInfo();
            break;
        case 9:
            c.blGetAudioOutInfo();
            break;
        case 10:
            c.blGetCurrentUserHandle();
            break;
        case 11:
            c.blGetMuteInfo();
            break;
        case 12:
            c.blGetPrivilegeInfo(spSkypeOut);
            break;
        case 13:
            c.blGetProfileInfo(static_cast<TSkypeProfile>(which / 17 % 2));
            break;
        case 14:
            c.blGetSkypeVersion();
            break;
        case 15:
            Check(c.blCall("echo123") >= -1);
            break;
        default:
            break;  // no request: the texts arrive unasked
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static constexpr std::int32_t kProtocols[] = {1, 2, 3, 4, 0, 7, -1, 4};
    const std::int32_t protocol = kProtocols[data[0] % 8];
    const std::uint8_t request = data[1];
    const bool immediate = (data[0] & 0x80) != 0;
    const std::vector<Bytes> texts = SplitTexts(data + 2, size - 2);

    tolvane::desktop::InProcessDesktop desktopHost;
    tolvane::desktop::InProcessWindowSystem app(desktopHost);
    tolvane::testing::ScriptedSkypeClient client(desktopHost);
    TComponent owner(nullptr);
    auto& control = owner.Create<TSkypeControl>(app);
    std::size_t events = 0;
    AssignEveryHandler(control, events);
    // A safety net only: the closing ERROR below always ends the wait.
    control.SetRequestTimeout(1000);

    client.AnswerDiscover(0);
    control.AttachToSkype(protocol);
    client.AnswerDiscover(std::nullopt);

    const tolvane::desktop::HWND target = app.ApplicationWindow();
    auto sendAll = [&] {
        for (const auto& t : texts) client.SendBytes(target, t.data.get(), t.size);
        client.SendText(target, "ERROR 0");
    };
    bool answered = false;
    client.OnText = [&](const tolvane::testing::ReceivedText&) {
        if (answered) return;
        answered = true;
        if (immediate)
            sendAll();
        else
            desktopHost.Post(sendAll);
    };
    RunRequest(control, request);
    client.OnText = nullptr;

    // The same texts once more with nothing waiting.
    for (const auto& t : texts) client.SendBytes(target, t.data.get(), t.size);
    app.ProcessMessages();

    // Every request leaves the slot idle.
    Check(!control.RequestPending() && !control.RequestFailed() && control.RequestKey().empty() &&
          control.RequestResult() == TRequestResult{std::string{}});
    return 0;
}
