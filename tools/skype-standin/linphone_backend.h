// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The SIP call backend in-process on liblinphone: one linphone Core driven
// from Qt's event loop, the account's password held in memory only, TLS
// certificates verified, media encryption as the account or the options
// ask. Call states come from the library itself and go on as CallEvents.

#include "tools/skype-standin/call_backend.h"
#include "tools/skype-standin/media_silence.h"
#include "tools/skype-standin/media_source_guard.h"
#include "tools/skype-standin/sip_account.h"
#include "tools/skype-standin/sip_listen.h"
#include "tools/skype-standin/sip_registration.h"
#include "tools/skype-standin/sip_socket_watch.h"
#include "tools/skype-standin/sip_tls_log.h"
#include "tools/skype-standin/standin_options.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSslSocket;
class QTcpSocket;

namespace linphone {
class Call;
class Core;
class Factory;
}  // namespace linphone

namespace tolvane::phone {

class LinphoneBackend : public QObject, public CallBackend {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(const CallEvent&)> event;
        std::function<void(const std::string& why)> down;
        std::function<void(const std::string& notice)> notice;
        std::function<void(const RegistrationReport&)> registration;
        // Whether calls have sound: "NO_DEVICE" when there is no sound
        // device and no audio files stand in for one, else "NONE".
        std::function<void(const std::string& words)> audio;
    };

    LinphoneBackend(SipOptions options, std::string currentUser, Handlers handlers, QObject* parent = nullptr);
    ~LinphoneBackend() override;

    // Sets up and starts the user agent; readiness, or the failure, comes
    // through the handlers. With no route to the proxy yet, it is tried
    // again until there is one.
    void Start();

    void Dial(const std::string& uri, Placed placed) override;
    void Act(const std::string& id, CallAction action, char digit, Done done) override;

private:
    class CoreEvents;
    class LogEvents;
    struct Tracked {
        std::shared_ptr<linphone::Call> call;
        bool outgoing = true;
        bool closed = false;    // Closed or Failed went out
        bool timedOut = false;  // nobody answered within the ring time
        bool announcedMedia = false;
        std::unique_ptr<QTimer> ringBound;
        std::uint64_t received = 0;  // RTP packets of its audio so far
        bool heard = false;          // any arrived
        std::string failure;         // why we ended it, when it failed after an answer
        // Media from elsewhere than the peer, dropped (media_source_guard.h).
        DroppedCount dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
        std::uint64_t droppedTold = 0;
        MediaSilence silence;  // whether the far end is still heard
    };

    // The set-up, step by step; each throws tolvane::Error with what is
    // wrong, and Start() reports it.
    void Configure();
    // No route to the proxy yet: told once, the set-up tried again later.
    void WaitForRoute(const std::string& why);
    void CheckOptions();
    SipAccount ReadAccountFile() const;
    void MakeCore();
    void SetUpTransports();
    void SetUpMedia();
    // The ring for calls coming in, only on a sound device.
    void SetUpRing(bool soundDevice);
    void SetUpAccount(const SipAccount& account);
    void SetUpOwnAddress();  // no account: calls straight to the domain
    // Hangs up and unregisters before the library stops (bounded).
    void TakeLeave();
    // Whether a call to `uri` would leave encrypted, and if not, why.
    std::string PlainRouteReason(const std::string& uri) const;
    void OnCallState(const std::shared_ptr<linphone::Call>& call, int state, const std::string& message);
    // The call's entry, made on its first state; guards its media while it
    // lasts and tells, once it is over, what that dropped.
    Tracked& Track(const std::string& id, const std::shared_ptr<linphone::Call>& call, int state);
    // What OnCallState tells besides the event: how the media goes (once
    // per call), why a call closed, where its received audio went.
    // Connected: the event, none while encryption is required and not yet
    // seen to be had.
    std::optional<CallEventType> Answered(Tracked& tracked);
    void AnnounceMedia(Tracked& tracked, const std::string& peerUri);
    std::string CloseReasonOf(const Tracked& tracked, const std::string& message) const;
    void AnnounceSavedAudio(Tracked& tracked);
    bool EncryptionRequired() const;
    // Whether the far end ended the call for want of media encryption: it
    // answered in the clear, or refused our offer (488, 606) while we
    // required encryption.
    bool EncryptionRefused(const Tracked& tracked) const;
    // Ends a call whose media would go in the clear while encryption is
    // required: true when it is (being) ended so.
    bool RefusePlainMedia(Tracked& tracked);
    void ForgetLastCallsAudio(const std::string& newId);
    void EndCall(const std::shared_ptr<linphone::Call>& call);
    // Notes what the call's audio stream has received.
    void WatchMedia(Tracked& tracked);
    // Once a second: which calls in progress fell silent, are heard again,
    // or are lost.
    void WatchCalls();
    void OnDtmf(const std::shared_ptr<linphone::Call>& call, int dtmf);
    void OnRegistration(int state, int code, const std::string& phrase);
    void OnLog(const std::string& line);
    // A registration that failed is tried again after a back-off, sooner
    // when the registrar is seen to take connections again.
    void RetryLater();
    void StopRetrying();
    void RegisterAgain();
    void ProbeRegistrar();
    void EnableRegister();
    // The account's proxy (its port filled in), where REGISTERs go.
    std::optional<SipHostPort> Registrar() const;
    // Runs `then` once the registrar is seen to speak TLS 1.2 or later (or
    // cannot be reached at all); refuses it otherwise.
    void CheckTlsVersion(std::function<void()> then);
    void RefuseOldTls(const std::string& target, const std::string& why);
    // Whether a text holds the account's password (and must not be shown).
    bool Secret(const std::string& text) const;
    std::string IdOf(const std::shared_ptr<linphone::Call>& call);
    // Runs `task` after the replies to the command being handled have gone
    // out: event texts must not overtake the reply to CALL.
    void Post(std::function<void()> task);
    // Runs `task` now when nothing else is waiting to go out, else posts it.
    void Deliver(std::function<void()> task);
    // Marks the time a command spends in the library.
    struct CommandScope {
        explicit CommandScope(LinphoneBackend& backend) : backend_(backend), was_(backend.inCommand_) {
            backend_.inCommand_ = true;
        }
        ~CommandScope() { backend_.inCommand_ = was_; }
        LinphoneBackend& backend_;
        bool was_;
    };
    void Flush();
    // The library is not reentrant. A command that comes while it is telling
    // us something (and the window's answer to that is awaited in a nested
    // event loop) is kept, and run once the library's turn is over: true then.
    bool Deferred(std::function<void()> command);
    void RingTimedOut(const std::string& id);
    void Iterate();
    void Pace();
    // The library's log at the level of detail that names a TLS refusal's
    // certificate checks while no call is up; only warnings in calls, whose
    // every message would otherwise be formatted for us.
    void Chatty(bool chatty);
    void GoDown(const std::string& why);

    SipOptions options_;
    std::string currentUser_;
    Handlers handlers_;
    QTemporaryDir dataDir_;  // the library's own files, none of them secret
    std::shared_ptr<linphone::Factory> factory_;
    std::shared_ptr<linphone::Core> core_;
    std::shared_ptr<CoreEvents> coreEvents_;
    std::shared_ptr<LogEvents> logEvents_;
    std::optional<SipAccount> account_;
    SipListen listen_;
    std::string identity_;
    std::string routeUri_;  // where every request goes: the account's proxy, else empty
    QTimer iterate_;
    QTimer mediaWatch_;
    RegistrationBackoff backoff_;
    QTimer retry_;
    QTimer probe_;
    QTimer udpRefresh_;
    RegistrationBackoff routeBackoff_;
    QTimer routeRetry_;  // the set-up again, while no route to the proxy exists
    bool routeWaitTold_ = false;
    std::unique_ptr<QTcpSocket> probing_;
    QSslSocket* tlsCheck_ = nullptr;  // a look at the registrar's TLS version under way
    bool tlsGate_ = false;            // the registrar is reached over TLS: its version is checked first
    bool registerWanted_ = false;
    std::string tlsRefused_;  // why calls cannot go to the registrar, while it stands
    SipSocketWatch watch_;    // runs the library as soon as a SIP message waits
    std::map<std::string, Tracked> calls_;
    std::map<const void*, std::string> ids_;  // the library's call -> our id
    unsigned long long nextId_ = 1;
    std::deque<std::function<void()>> posted_;
    std::deque<std::function<void()>> deferred_;  // commands that came within the library's turn
    bool flushScheduled_ = false;
    bool inCommand_ = false;  // within Dial or Act
    bool iterating_ = false;
    unsigned stateChanges_ = 0;
    bool chatty_ = false;
    bool registering_ = false;
    bool registered_ = false;  // a registration stands
    bool down_ = false;
    TlsFailureReader tlsFailures_;
    std::string lastTlsNotice_;  // said already
    // The last refused TLS connection, while no registration stands.
    std::string tlsRefusedTarget_;
    bool tlsCertificateRefused_ = false;
};

}  // namespace tolvane::phone
