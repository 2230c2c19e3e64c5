// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// TSkypeControl: a client of the Skype desktop API over window messages.
// It attaches to the Skype client, sends command texts, turns every reply
// into a typed event and offers blocking variants of the queries.
// It never throws; an exception thrown by an application's handler passes
// through to whoever delivered the message.

#include "desktop/window_system.h"
#include "skype/component.h"
#include "skype/skype_control_const.h"

#include <cstdint>
#include <string>
#include <variant>

namespace tolvane::skype {

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A delimiter set: membership of each of the 256 byte values.
using TDelimiters = std::array<bool, 256>;
TDelimiters MakeDelimiters(std::string_view chars);

// Empty text, text, enumeration ordinal, signed 32-bit integer or Boolean.
using TRequestResult = std::variant<std::string, std::uint8_t, std::int32_t, bool>;

// The constructor registers the attach and discover messages and installs a hook only when both
// are registered outside design mode. AttachToSkype broadcasts the discover message. The hook then
// takes the attach answer, stores the client's window and sends NAME and PROTOCOL. After that,
// WM_COPYDATA from that window is split into keyword and parameters and handed to DispatchMessage.
class TSkypeControl : public TComponent {
public:
    // The initial FIdentName. After each attach success, introduce sends "NAME " followed by the
    // current name, so "NAME TSkypeControl" unless SetIdentName was called first.
    static constexpr const char* DefaultIdentName = "TSkypeControl";
    // 10000 milliseconds, i.e. ten seconds; the initial FRequestTimeout.
    static constexpr int DefaultRequestTimeout = 10000;

    // In design mode, or when either registration returns 0, no hook is installed. HookInstalled
    // then stays false and no reply is ever heard.
    TSkypeControl(TComponent* AOwner, desktop::WindowSystem& windows);
    // Removes the hook only if the constructor installed one.
    ~TSkypeControl() override;

    // Published properties.
    const std::string& IdentName() const { return FIdentName; }
    // Takes effect at the next attach success, when introduce reads FIdentName. Changing it while
    // attached sends nothing.
    void SetIdentName(std::string value) { FIdentName = std::move(value); }
    bool AutoReAttach() const { return FAutoReAttach; }
    // When true, an API-available notice makes MessageHook call AttachToSkype(4), always with
    // protocol 4 whatever was used before.
    void SetAutoReAttach(bool value) { FAutoReAttach = value; }
    // Longest wait of a blocking request in milliseconds; 0 waits without limit.
    int RequestTimeout() const { return FRequestTimeout; }
    void SetRequestTimeout(int value) { FRequestTimeout = value; }

    // Published events, assigned through these references.
    TNotifyEvent& OnAttachSuccess() { return FOnAttachSuccess; }
    TNotifyEvent& OnAttachPending() { return FOnAttachPending; }
    TNotifyEvent& OnAttachRefused() { return FOnAttachRefused; }
    TNotifyEvent& OnAPINotAvailable() { return FOnAPINotAvailable; }
    TNotifyEvent& OnAPIAvailable() { return FOnAPIAvailable; }
    TSkypeErrorNotify& OnError() { return FOnError; }
    TSkypeUserStatusNotify& OnUserStatus() { return FOnUserStatus; }
    TSkypeUserNotify& OnUserInfo() { return FOnUserInfo; }
    TSkypeNameNotify& OnName() { return FOnName; }
    TSkypeProtocolNotify& OnProtocol() { return FOnProtocol; }
    TNotifyEvent& OnPong() { return FOnPong; }
    TSkypeCallNotify& OnCallInfo() { return FOnCallInfo; }
    TSkypeMessageNotify& OnMessageInfo() { return FOnMessageInfo; }
    TSkypeConnStatusNotify& OnConnStatus() { return FOnConnStatus; }
    TSkypeCurrentUserHandleNotify& OnCurrentUserHandle() { return FOnCurrentUserHandle; }
    TSkypeSearchNotify& OnSearchResult() { return FOnSearchResult; }
    TNotifyEvent& OnCallHistoryChanged() { return FOnCallHistoryChanged; }
    TNotifyEvent& OnIMHistoryChanged() { return FOnIMHistoryChanged; }
    TSkypeAudioNotify& OnAudioInInfo() { return FOnAudioInInfo; }
    TSkypeAudioNotify& OnAudioOutInfo() { return FOnAudioOutInfo; }
    TSkypeMuteNotify& OnMuteInfo() { return FOnMuteInfo; }
    TSkypePrivilegeNotify& OnPrivilegeInfo() { return FOnPrivilegeInfo; }
    TSkypeProfileNotify& OnProfileInfo() { return FOnProfileInfo; }
    TSkypeVersionNotify& OnVersionInfo() { return FOnVersionInfo; }
    TSkypeChatNotify& OnChatInfo() { return FOnChatInfo; }
    TSkypeChatMsgNotify& OnChatMsgInfo() { return FOnChatMsgInfo; }
    TNotSupportedErrorNotify& OnNotSupportedError() { return FOnNotSupportedError; }
    // Fires in ReceiveData with the whole received text, before the keyword is split off, for each
    // WM_COPYDATA from the attached window.
    TSkypeCopyData& OnCopyData() { return FOnCopyData; }

    // State, for the host and for tests.
    bool Attached() const { return FAttached; }
    // Stays 0 until an attach success. DetachFromSkype sets it back to 0, after which MessageHook
    // takes no WM_COPYDATA at all.
    desktop::HWND SkypeWindow() const { return FSkypeWnd; }
    // Stays -1 until AttachToSkype is called. It is stored even when the discover broadcast cannot
    // be sent, and Permitted treats -1 as protocol 1.
    std::int32_t Protocol() const { return FProtocol; }
    bool HookInstalled() const { return FHookInstalled; }

    // Transport (skype_control.cpp).
    void AttachToSkype(std::int32_t Protocol);
    // Only forgets the window locally; nothing is sent to the client.
    void DetachFromSkype();
    void PingSkype();
    // Returns true without sending when Command is empty or the control is not attached. It
    // returns false when the text is too long or SendMessageA returns 0. So an unattached
    // PingSkype still reports true.
    bool SendData(const std::string& Command);

    // Word splitter and dispatcher (skype_dispatcher.cpp).
    static std::string getFirstDelimited(std::string& Source, const TDelimiters& Delimiters);
    // MessageHook calls it after setting the message result to 1, with the keyword and parameters
    // from ReceiveData.
    void DispatchMessage(std::string Keyword, std::string Params);
    // Gated's refusals arrive here, with AbortRequest true from getters and false from setters.
    void NotSupportedError(std::string errormsg, bool AbortRequest);

    // Queries (skype_commands.cpp).
    void Search(TSkypeSearchType SearchType, const std::string& Target);
    void GetProperty(const std::string& Username, TSkypeUserProperty UserProperty);
    void GetProperty(std::int32_t CallId, TSkypeCallProperty CallProperty);
    void GetProperty(std::int32_t MessageID, TSkypeMessageProperty MessageProperty);
    void GetProperty(const std::string& Chatname, TSkypeChatProperty ChatProperty);
    void GetProperty(std::int32_t ChatMsgID, TSkypeChatMsgProperty ChatMsgProperty);
    void GetUserStatus();
    void GetConnStatus();
    void GetAudioInInfo();
    void GetAudioOutInfo();
    void GetCurrentUserHandle();
    void GetMuteInfo();
    void GetPrivilegeInfo(TSkypePrivilege priv);
    void GetProfileInfo(TSkypeProfile priv);
    void GetSkypeVersion();
    // Settings.
    void SetProperty(std::int32_t CallId, TSkypeCallProperty CallProperty, const std::string& Value);
    void SetProperty(std::int32_t MessageID, TSkypeMessageProperty MessageProperty);
    void SetProperty(std::int32_t ChatMsgID, TSkypeChatMsgProperty ChatMsgProperty);
    void SetUserStatus(TSkypeUserStatus UserStatus);
    void SetMute(bool Mute);
    // Actions.
    void Call(const std::string& Target);
    void SendMsg(const std::string& Username, const std::string& Text);
    void AddContactDialog();
    void IMDialog(const std::string& Username, const std::string& Text);
    void OpenChat(const std::string& Chatname);
    void FocusSkype();

    // Blocking requests (skype_blocking.cpp).
    TStringList blSearch(TSkypeSearchType SearchType, const std::string& Target);
    std::string blGetProperty(const std::string& Username, TSkypeUserProperty UserProperty);
    std::string blGetProperty(std::int32_t CallId, TSkypeCallProperty CallProperty);
    std::string blGetProperty(std::int32_t MessageID, TSkypeMessageProperty MessageProperty);
    std::string blGetProperty(const std::string& Chatname, TSkypeChatProperty ChatProperty);
    std::string blGetProperty(std::int32_t ChatMsgID, TSkypeChatMsgProperty ChatMsgProperty);
    TSkypeUserStatus blGetUserStatus();
    TSkypeConnStatus blGetConnStatus();
    std::string blGetAudioInInfo();
    std::string blGetAudioOutInfo();
    std::string blGetCurrentUserHandle();
    bool blGetMuteInfo();
    bool blGetPrivilegeInfo(TSkypePrivilege priv);
    std::string blGetProfileInfo(TSkypeProfile priv);
    std::string blGetSkypeVersion();
    std::int32_t blCall(const std::string& Target);

    // The request slot, for the host and for tests.
    bool RequestPending() const { return FRequestPending; }
    const std::string& RequestKey() const { return FRequestKey; }
    const TRequestResult& RequestResult() const { return FRequestResult; }
    bool RequestFailed() const { return FRequestFailed; }
    // The constructor calls this before anything else, design mode included.
    void ResetRequest();

private:
    // Transport (skype_control.cpp).
    bool MessageHook(desktop::TMessage& Message);
    // Reads at most cbData bytes and stops at the first zero byte; a null data pointer gives an
    // empty text.
    std::string ReceiveData(const desktop::TMessage& Message, std::string& Params);
    // Sends NAME before PROTOCOL, both through SendData, which works only because FAttached is set
    // just before the call.
    void introduce();

    // Evaluators (skype_status_evaluators.cpp, skype_object_evaluators.cpp).
    void EvaluateERROR(std::string Params);
    void EvaluateUSERSTATUS(std::string Params);
    void EvaluateNAME(std::string Params);
    void EvaluatePROTOCOL(std::string Params);
    void EvaluatePONG(std::string Params);
    void EvaluateCONNSTATUS(std::string Params);
    void EvaluateCURRENTUSERHANDLE(std::string Params);
    void EvaluateCALLHISTORYCHANGED(std::string Params);
    void EvaluateIMHISTORYCHANGED(std::string Params);
    void EvaluateAUDIO_IN(std::string Params);
    void EvaluateAUDIO_OUT(std::string Params);
    void EvaluateMUTE(std::string Params);
    void EvaluatePRIVILEGE(std::string Params);
    void EvaluatePROFILE(std::string Params);
    void EvaluateSKYPEVERSION(std::string Params);
    void EvaluateUSER(std::string Params);
    void EvaluateCALL(std::string Params);
    void EvaluateMESSAGE(std::string Params);
    void EvaluateCHAT(std::string Params);
    void EvaluateCHATMESSAGE(std::string Params);
    // The search type is passed separately, because a reply alone does not carry which search was
    // asked for.
    void EvaluateSEARCHRESULTS(TSkypeSearchType SearchType, std::string Params);

    // The request slot (skype_blocking.cpp). CompleteRequest ends a pending
    // request waiting for Key with Value and returns whether the reply's event
    // still fires; RunRequest holds the steps every blocking request shares.
    bool CompleteRequest(std::string_view Key, TRequestResult Value);
    template <class T>
    T RunRequest(const std::string& Key, T OnFailure, const std::function<void()>& Command);

    // A reference, so the WindowSystem must outlive the control; the destructor still uses it to
    // remove the hook.
    desktop::WindowSystem& FWindows;
    // Meaningful only while FHookInstalled is true.
    desktop::HookId FHookId = 0;

    bool FHookInstalled = false;
    // 0 in design mode or when registration failed; MessageHook then ignores every attach message.
    desktop::UINT FAttachMsg = 0;
    // AttachToSkype returns early while this is 0.
    desktop::UINT FDiscoverMsg = 0;
    // Handle of the attached client. It is compared with each WM_COPYDATA wParam and is the target
    // of SendData.
    desktop::HWND FSkypeWnd = 0;
    bool FRequestPending = false;
    std::string FRequestKey;
    TRequestResult FRequestResult;
    bool FRequestFailed = false;
    bool FNotifyOnRequest = false;
    // Gates every SendData. It is set only on attach success and cleared by DetachFromSkype.
    bool FAttached = false;
    std::string FIdentName;
    bool FAutoReAttach = false;
    // -1 means AttachToSkype has not been called yet.
    std::int32_t FProtocol = -1;
    int FRequestTimeout = DefaultRequestTimeout;
    // True while a blocking request runs, so that a nested one is refused.
    bool FRequestRunning = false;

    TNotifyEvent FOnAttachSuccess;
    TNotifyEvent FOnAttachPending;
    TNotifyEvent FOnAttachRefused;
    TNotifyEvent FOnAPINotAvailable;
    TNotifyEvent FOnAPIAvailable;
    TSkypeErrorNotify FOnError;
    TSkypeUserStatusNotify FOnUserStatus;
    TSkypeUserNotify FOnUserInfo;
    TSkypeNameNotify FOnName;
    TSkypeProtocolNotify FOnProtocol;
    TNotifyEvent FOnPong;
    TSkypeCallNotify FOnCallInfo;
    TSkypeMessageNotify FOnMessageInfo;
    TSkypeConnStatusNotify FOnConnStatus;
    TSkypeCurrentUserHandleNotify FOnCurrentUserHandle;
    TSkypeSearchNotify FOnSearchResult;
    TNotifyEvent FOnCallHistoryChanged;
    TNotifyEvent FOnIMHistoryChanged;
    TSkypeAudioNotify FOnAudioInInfo;
    TSkypeAudioNotify FOnAudioOutInfo;
    TSkypeMuteNotify FOnMuteInfo;
    TSkypePrivilegeNotify FOnPrivilegeInfo;
    TSkypeProfileNotify FOnProfileInfo;
    TSkypeVersionNotify FOnVersionInfo;
    TSkypeChatNotify FOnChatInfo;
    TSkypeChatMsgNotify FOnChatMsgInfo;
    TNotSupportedErrorNotify FOnNotSupportedError;
    TSkypeCopyData FOnCopyData;
};

}  // namespace tolvane::skype
