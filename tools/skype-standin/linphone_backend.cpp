// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/linphone_backend.h"

#include "common/error.h"
#include "common/logging.h"
#include "tools/skype-standin/keyring_password.h"
#include "tools/skype-standin/media_source_guard.h"
#include "tools/skype-standin/ring_tone.h"
#include "tools/skype-standin/sip_call_status.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <linphone++/linphone.hh>
#include <linphone/api/c-call-stats.h>

namespace tolvane::phone {
namespace {

using State = linphone::Call::State;

// An outgoing call nobody answers fails after this long.
constexpr int kRingSeconds = 120;
// How often the library runs: soon while a call is being set up or torn
// down (its answers are then waiting on our side), less often in a call,
// rarely when idle (registration refreshes and incoming INVITEs only).
constexpr int kBusyMs = 1;
constexpr int kInCallMs = 20;
constexpr int kIdleMs = 250;
// How long the stand-in waits, when it ends, for hang-ups and unregistering:
// within the 2 s Tolvane gives the phone it started to end.
constexpr int kLeaveBoundMs = 1500;
// While a registration over TCP or TLS waits to be tried again, whether the
// registrar takes connections is looked at this often: once it is back the
// account registers at once rather than at the end of a long back-off.
constexpr int kProbeMs = 2000;
// A registrar that restarted has forgotten us, and over UDP nothing tells:
// the registration is refreshed this often, whatever its expiry.
constexpr int kUdpRefreshMs = 45000;
// SIP keep-alives, well within the 30 s a NAT keeps an idle UDP mapping.
constexpr int kKeepAliveMs = 15000;

// Where the account's requests go: its outbound proxy, else its host.
std::string AccountProxy(const SipAccount& account) {
    if (!account.outbound.empty()) return account.outbound;
    std::string proxy = "sip:" + account.hostPort;
    if (account.transport) proxy += ";transport=" + std::string(TransportName(*account.transport));
    return proxy;
}

bool HaveSoundDevice() {
    const QDir snd(QStringLiteral("/dev/snd"));
    return !snd.entryList({QStringLiteral("pcmC*")}, QDir::System).isEmpty();
}

// States in which the library waits on the network for the next step.
bool Settling(State state) {
    switch (state) {
        case State::OutgoingInit:
        case State::OutgoingProgress:
        case State::OutgoingRinging:
        case State::OutgoingEarlyMedia:
        case State::Connected:
        case State::Pausing:
        case State::Resuming:
        case State::Updating:
        case State::UpdatedByRemote:
        case State::Referred:
        case State::EarlyUpdating:
        case State::EarlyUpdatedByRemote:
        case State::End:
        case State::Error:
            return true;
        default:
            return false;
    }
}

linphone::MediaEncryption LibraryEncryption(SipMediaEncryption encryption) {
    return encryption == SipMediaEncryption::DtlsSrtp ? linphone::MediaEncryption::DTLS
                                                      : linphone::MediaEncryption::SRTP;
}

// RTP packets the call's audio stream has received so far.
std::uint64_t PacketsReceived(const std::shared_ptr<linphone::Call>& call) {
    const auto stats = call->getAudioStats();
    const rtp_stats_t* rtp = stats ? linphone_call_stats_get_rtp_stats(stats->cPtr()) : nullptr;
    return rtp ? rtp->packet_recv : 0;
}

// The SIP address without display name or angle brackets.
std::string PeerUri(const std::shared_ptr<linphone::Call>& call) {
    const auto remote = call->getRemoteAddress();
    return remote ? remote->asStringUriOnly() : std::string{};
}

}  // namespace

class LinphoneBackend::CoreEvents : public linphone::CoreListener {
public:
    explicit CoreEvents(LinphoneBackend& backend) : backend_(&backend) {}
    void Detach() { backend_ = nullptr; }

    void onCallStateChanged(const std::shared_ptr<linphone::Core>&, const std::shared_ptr<linphone::Call>& call,
                            linphone::Call::State state, const std::string& message) override {
        if (backend_) backend_->OnCallState(call, static_cast<int>(state), message);
    }
    void onDtmfReceived(const std::shared_ptr<linphone::Core>&, const std::shared_ptr<linphone::Call>& call,
                        int dtmf) override {
        if (backend_) backend_->OnDtmf(call, dtmf);
    }
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core>&,
                                           const std::shared_ptr<linphone::Account>& account,
                                           linphone::RegistrationState state, const std::string& message) override {
        if (!backend_) return;
        const auto error = account->getErrorInfo();
        const int code = error ? error->getProtocolCode() : 0;
        const std::string phrase = error && code > 0 ? error->getPhrase() : message;
        backend_->OnRegistration(static_cast<int>(state), code, phrase);
    }

private:
    LinphoneBackend* backend_;
};

class LinphoneBackend::LogEvents : public linphone::LoggingServiceListener {
public:
    explicit LogEvents(LinphoneBackend& backend) : backend_(&backend) {}
    void Detach() { backend_ = nullptr; }
    void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService>&, const std::string& domain,
                             linphone::LogLevel, const std::string& message) override {
        if (!backend_) return;
        backend_->OnLog(message);
        if (lcSip().isDebugEnabled() && !backend_->Secret(message))
            qCDebug(lcSip, "%s: %s", domain.c_str(), message.c_str());
    }

private:
    LinphoneBackend* backend_;
};

LinphoneBackend::LinphoneBackend(SipOptions options, std::string currentUser, Handlers handlers, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      currentUser_(std::move(currentUser)),
      handlers_(std::move(handlers)),
      watch_([this] { Iterate(); }) {
    connect(&iterate_, &QTimer::timeout, this, [this] {
        watch_.Tick();
        Iterate();
    });
    connect(&mediaWatch_, &QTimer::timeout, this, &LinphoneBackend::WatchCalls);
    mediaWatch_.start(1000);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &LinphoneBackend::RegisterAgain);
    connect(&probe_, &QTimer::timeout, this, &LinphoneBackend::ProbeRegistrar);
    connect(&udpRefresh_, &QTimer::timeout, this, &LinphoneBackend::RegisterAgain);
    routeRetry_.setSingleShot(true);
    connect(&routeRetry_, &QTimer::timeout, this, &LinphoneBackend::Start);
}

void LinphoneBackend::Iterate() {
    // Not again from a nested event loop of a handler it called.
    if (!core_ || iterating_) return;
    iterating_ = true;
    watch_.Pause(true);
    const auto changesBefore = stateChanges_;
    core_->iterate();
    iterating_ = false;
    watch_.Pause(false);
    while (!deferred_.empty() && !down_) {
        auto command = std::move(deferred_.front());
        deferred_.pop_front();
        command();
    }
    Pace();
    // The library takes one message a turn: a response just handled is
    // often followed by the next one, already waiting (a 180 Ringing by its
    // 200 OK). Look again at once rather than a tick later.
    if (stateChanges_ != changesBefore && !down_) QTimer::singleShot(0, this, &LinphoneBackend::Iterate);
}

LinphoneBackend::~LinphoneBackend() {
    handlers_ = {};
    down_ = true;
    iterate_.stop();
    mediaWatch_.stop();
    routeRetry_.stop();
    StopRetrying();
    udpRefresh_.stop();
    if (logEvents_) {
        logEvents_->Detach();
        linphone::LoggingService::get()->removeListener(logEvents_);
    }
    if (core_) {
        coreEvents_->Detach();
        TakeLeave();
        core_->stop();
        core_->removeListener(coreEvents_);
    }
    calls_.clear();
    core_.reset();
}

void LinphoneBackend::TakeLeave() {
    // Every call ends with a BYE or CANCEL, and the registrar forgets us,
    // rather than the far end and the provider waiting for timeouts.
    core_->terminateAllCalls();
    for (const auto& account : core_->getAccountList()) {
        if (account->getState() != linphone::RegistrationState::Ok) continue;
        auto params = account->getParams()->clone();
        params->enableRegister(false);
        account->setParams(params);
    }
    auto pending = [this] {
        if (core_->getCallsNb() > 0) return true;
        for (const auto& account : core_->getAccountList())
            if (account->getState() == linphone::RegistrationState::Ok ||
                account->getState() == linphone::RegistrationState::Progress)
                return true;
        return false;
    };
    QDeadlineTimer bound(kLeaveBoundMs);
    while (pending() && !bound.hasExpired()) {
        core_->iterate();
        QThread::msleep(5);
    }
}

bool LinphoneBackend::Secret(const std::string& text) const {
    return account_ && !account_->password.empty() && text.find(account_->password) != std::string::npos;
}

void LinphoneBackend::Start() {
    if (down_) return;
    try {
        Configure();
    } catch (const NoRouteYet& e) {
        return WaitForRoute(e.what());
    } catch (const Error& e) {
        return GoDown(e.what());
    }
    routeBackoff_.Reset();
    if (core_->start() != 0) return GoDown("liblinphone did not start");
    const auto used = core_->getTransportsUsed();
    const int usedPort = options_.requireEncryption ? used->getTlsPort() : used->getUdpPort();
    if (usedPort <= 0 || (listen_.port != 0 && usedPort != listen_.port))
        return GoDown("cannot listen for SIP on " + listen_.host + ":" + std::to_string(listen_.port) +
                      " (taken by another program?)");
    // Over UDP, answers come to the port we listen on.
    if (!options_.requireEncryption) watch_.Watch(usedPort);
    if (registering_ && TransportOfUri(routeUri_) == SipTransport::Udp) udpRefresh_.start(kUdpRefreshMs);
    if (tlsGate_) CheckTlsVersion([this] { EnableRegister(); });
    Pace();
    if (handlers_.notice)
        handlers_.notice("SIP calls through liblinphone " + std::string(linphone::Core::getVersion()) +
                         " ready, listening on " + listen_.host + ":" + std::to_string(usedPort) +
                         (options_.requireEncryption ? " (TLS)" : "") + ": CALL <name> dials sip:<name>@" +
                         options_.domain->Text());
}

void LinphoneBackend::WaitForRoute(const std::string& why) {
    // A desktop often starts us before its network link is up: the line
    // stays offline, says why once, and the set-up is tried again.
    if (!routeWaitTold_) {
        routeWaitTold_ = true;
        if (account_) {
            RegistrationReport report;
            report.phase = RegistrationPhase::Failed;
            report.identity = account_->address;
            report.phrase = why + "; trying again until there is one";
            if (handlers_.registration) handlers_.registration(report);
        } else if (handlers_.notice) {
            handlers_.notice("SIP calls wait: " + why + "; trying again until there is one");
        }
    }
    routeRetry_.start(routeBackoff_.NextSeconds() * 1000);
}

void LinphoneBackend::Configure() {
    CheckOptions();
    MakeCore();
    SetUpTransports();
    SetUpMedia();
    if (account_)
        SetUpAccount(*account_);
    else
        SetUpOwnAddress();
}

void LinphoneBackend::CheckOptions() {
    if (!dataDir_.isValid()) throw Error("cannot make a private directory");
    if (!options_.audioSource.empty()) {
        const QFileInfo source(QString::fromStdString(options_.audioSource));
        if (!source.isFile() || !source.isReadable())
            throw Error("cannot read the audio source " + options_.audioSource);
    }
    if (!options_.caFile.empty() && !QFileInfo(QString::fromStdString(options_.caFile)).isReadable())
        throw Error("cannot read the CA file " + options_.caFile);
    // Once: the set-up is tried again while no route exists.
    if (!options_.accountFile.empty() && !account_) {
        account_ = ReadAccountFile();
        if (account_->password.empty() && options_.passwordFromKeyring)
            account_->password = SipPasswordFromKeyring(handlers_.notice);
    }
    // Listen where requests leave for: the proxy's route, else the domain's.
    const auto route = account_ ? RouteHost(AccountProxy(*account_)) : options_.domain;
    if (!route) throw Error("no host to route to in " + AccountProxy(*account_));
    listen_ = ChooseSipListen(*route, options_.listen);
}

SipAccount LinphoneBackend::ReadAccountFile() const {
    QFile file(QString::fromStdString(options_.accountFile));
    if (!file.open(QIODevice::ReadOnly)) throw Error("cannot read the account file " + options_.accountFile);
    if (file.permissions() & (QFile::ReadGroup | QFile::ReadOther) && handlers_.notice)
        handlers_.notice("the account file " + options_.accountFile +
                         " can be read by others; keep it to its owner (chmod 600)");
    QByteArray content = file.readAll();
    const auto line = AccountLineFromFile(std::string_view(content.constData(), std::size_t(content.size())));
    content.fill('\0');
    if (!line) throw Error("no account line in " + options_.accountFile);
    auto parsed = ParseSipAccountLine(*line);
    if (!parsed.account) throw Error("the account line in " + options_.accountFile + ": " + parsed.error);
    return std::move(*parsed.account);
}

void LinphoneBackend::MakeCore() {
    // Everything the library would keep stays in memory: its configuration
    // (with the credentials) has no file, its database is SQLite's
    // in-memory one. The private directory is for anything else it insists
    // on writing, and goes with us.
    factory_ = linphone::Factory::get();
    const std::string dir = dataDir_.path().toStdString() + "/";
    factory_->setDataDir(dir);
    factory_->setConfigDir(dir);
    factory_->setDownloadDir(dir);
    logEvents_ = std::make_shared<LogEvents>(*this);
    linphone::LoggingService::get()->addListener(logEvents_);
    chatty_ = false;
    Chatty(true);
    auto config = factory_->createConfigFromString("");
    config->setString("storage", "uri", ":memory:");
    config->setInt("misc", "enable_call_logs", 0);
    config->setInt("sip", "inc_timeout", kRingSeconds);
    // No tones: there is nobody at this end to hear them, and the call-end
    // tone's stream, still playing when the next call is answered, made the
    // answer wait for its thread to stop.
    config->setInt("sound", "tone_indications", 0);
    // No ZRTP secrets cache: ZRTP is never offered, and a cache, even
    // SQLite's in-memory one, cost every call half a millisecond to set up.
    config->setString("storage", "zrtp_secrets_db_uri", "null");
    config->setString("sip", "bind_address", listen_.host);
    // Keep-alives to the proxy (empty lines over UDP) this often: a NAT
    // forgets an idle UDP mapping after 30 s, and calls to us need it.
    config->setInt("sip", "keepalive_period", kKeepAliveMs);
    // Media on the address SIP listens on too: RTP and RTCP on every
    // interface would take packets from networks the calls never use.
    if (listen_.host != "0.0.0.0" && listen_.host != "::") config->setString("rtp", "bind_address", listen_.host);
    core_ = factory_->createCoreWithConfig(config, nullptr);
    if (!core_) throw Error("liblinphone could not make its core");
    coreEvents_ = std::make_shared<CoreEvents>(*this);
    core_->addListener(coreEvents_);
    // SQLite's in-memory databases: call history never reaches the disk.
    core_->setCallLogsDatabasePath(":memory:");
    core_->setFriendsDatabasePath(":memory:");
    core_->setUserAgent("skype-standin", linphone::Core::getVersion());
    core_->enableIpv6(listen_.host.find(':') != std::string::npos || listen_.host == "0.0.0.0");
    core_->setMaxCalls(16);
    core_->setMediaResourceMode(linphone::MediaResourceMode::SharedMediaResources);
    core_->setIncTimeout(kRingSeconds);
}

void LinphoneBackend::SetUpTransports() {
    // TLS: the provider's certificate must chain to a trusted authority and
    // name the host we connect to.
    core_->verifyServerCertificates(true);
    core_->verifyServerCn(true);
    core_->setRootCa(options_.caFile.empty()
                         ? std::string("/etc/ssl/certs")
                         : QFileInfo(QString::fromStdString(options_.caFile)).absoluteFilePath().toStdString());

    // Listening: plain transports only when plain calls are allowed.
    auto transports = factory_->createTransports();
    const int port = listen_.port ? listen_.port : -1;
    if (options_.requireEncryption) {
        transports->setUdpPort(0);
        transports->setTcpPort(0);
        transports->setTlsPort(port);
    } else {
        transports->setUdpPort(port);
        transports->setTcpPort(port);
        // TLS only for an account that signals over it (the library needs the
        // transport on to connect out); else off (0): -1 would listen on a
        // random port with no certificate behind it.
        const bool tlsAccount = account_ && TransportOfUri(AccountProxy(*account_)) == SipTransport::Tls;
        transports->setTlsPort(tlsAccount ? -1 : 0);
    }
    core_->setTransports(transports);
}

void LinphoneBackend::SetUpMedia() {
    core_->setAudioPort(-1);
    core_->enableVideoCapture(false);
    core_->enableVideoDisplay(false);
    core_->enableEchoCancellation(false);
    core_->setRingback("");
    core_->setRemoteRingbackTone("");

    // Audio: the files when given, else the sound device, else none.
    const bool files = !options_.audioSource.empty() || !options_.audioSink.empty() || !HaveSoundDevice();
    core_->setUseFiles(files);
    if (!options_.audioSource.empty())
        core_->setPlayFile(QFileInfo(QString::fromStdString(options_.audioSource)).absoluteFilePath().toStdString());
    else
        core_->setPlayFile("");
    core_->setRecordFile(options_.audioSink.empty()
                             ? std::string{}
                             : QFileInfo(QString::fromStdString(options_.audioSink)).absoluteFilePath().toStdString());
    if (files && options_.audioSource.empty() && handlers_.notice)
        handlers_.notice(options_.audioSink.empty() ? "no sound device: calls carry no audio"
                                                    : "no audio source: this side of each call is silent");
    const bool silent = files && options_.audioSource.empty() && options_.audioSink.empty();
    if (handlers_.audio) handlers_.audio(silent ? "NO_DEVICE" : "NONE");
    SetUpRing(!files);

    // The library's own end of a silent call would read as a hang-up
    // ("Media lost"); ours comes first and says what happened.
    core_->setNortpTimeout(static_cast<int>(2 * MediaSilence::kGiveUpAfter.count()));

    const SipMediaEncryption encryption = account_ ? account_->mediaEncryption : SipMediaEncryption::None;
    if (options_.requireEncryption || encryption != SipMediaEncryption::None) {
        core_->setMediaEncryption(LibraryEncryption(encryption));
        core_->setMediaEncryptionMandatory(options_.requireEncryption ||
                                           encryption == SipMediaEncryption::SrtpMandatory);
    } else {
        core_->setMediaEncryption(linphone::MediaEncryption::None);
    }
}

void LinphoneBackend::SetUpRing(bool soundDevice) {
    // Without a sound device there is nothing to ring on: no ring, and
    // nothing to fail.
    core_->setRing("");
    if (!soundDevice || !dataDir_.isValid()) return;
    QFile file(dataDir_.filePath(QStringLiteral("ring.wav")));
    const std::string wav = RingToneWav();
    if (!file.open(QIODevice::WriteOnly) || file.write(wav.data(), qint64(wav.size())) != qint64(wav.size())) {
        if (handlers_.notice) handlers_.notice("no ring for calls coming in: " + file.errorString().toStdString());
        return;
    }
    file.close();
    core_->setRing(file.fileName().toStdString());
}

void LinphoneBackend::SetUpOwnAddress() {
    // No account: calls go straight to the domain, from our own address.
    // Our own address only when asked for or on loopback: a route's
    // address is no name for us.
    const bool ownHost = (options_.listen || IsLoopbackHost(options_.domain->host)) && listen_.host != "0.0.0.0";
    const std::string host =
        !ownHost ? options_.domain->host
                 : (listen_.host.find(':') != std::string::npos ? "[" + listen_.host + "]" : listen_.host);
    identity_ = "sip:" + EncodeSipUser(currentUser_) + "@" + host;
    core_->setPrimaryContact(identity_);
}

void LinphoneBackend::SetUpAccount(const SipAccount& account) {
    identity_ = account.address;
    const auto identity = factory_->createAddress(account.address);
    if (!identity) throw Error("liblinphone does not take the account address " + account.address);
    const std::string proxy = AccountProxy(account);
    const auto server = factory_->createAddress(proxy);
    if (!server) throw Error("liblinphone does not take the proxy address " + proxy);
    routeUri_ = proxy;

    auto params = core_->createAccountParams();
    params->setIdentityAddress(identity);
    params->setServerAddress(server);
    // Every request goes through the provider's proxy, over its transport.
    params->enableOutboundProxy(true);
    const int seconds = account.registerSeconds.value_or(3600);
    // Over TLS the first REGISTER waits for our own look at the server's TLS
    // version: the library would take 1.0 and 1.1.
    tlsGate_ = TransportOfUri(proxy) == SipTransport::Tls;
    params->enableRegister(seconds > 0 && !tlsGate_);
    if (seconds > 0) params->setExpires(seconds);
    registering_ = seconds > 0 && !tlsGate_;
    registerWanted_ = seconds > 0;

    const std::string user = HandleFromSipUri(account.address);
    core_->addAuthInfo(factory_->createAuthInfo(user, account.authUser, account.password, "", "", ""));
    auto created = core_->createAccount(params);
    if (!created || core_->addAccount(created) != 0) throw Error("liblinphone does not take the account");
    core_->setDefaultAccount(created);
}

std::string LinphoneBackend::PlainRouteReason(const std::string& uri) const {
    const SipTransport signalling = TransportOfUri(routeUri_.empty() ? uri : routeUri_);
    if (signalling != SipTransport::Tls)
        return "encryption is required, but the call would go over plain " + std::string(TransportName(signalling)) +
               " signalling (use an account with ;transport=tls)";
    return {};
}

bool LinphoneBackend::Deferred(std::function<void()> command) {
    if (!iterating_) return false;
    deferred_.push_back(std::move(command));
    return true;
}

void LinphoneBackend::Dial(const std::string& uri, Placed placed) {
    if (Deferred([this, uri, placed] { Dial(uri, placed); })) return;
    const CommandScope scope(*this);
    auto fail = [this, placed](const std::string& why) { Post([placed, why] { placed({}, why); }); };
    if (down_ || !core_) return fail("SIP calls are not available");
    if (options_.requireEncryption)
        if (const std::string why = PlainRouteReason(uri); !why.empty()) return fail(why);
    if (!tlsRefused_.empty()) return fail(tlsRefused_);
    // A failed registration says nothing about calls: the proxy decides.
    const auto address = factory_->createAddress(uri);
    if (!address) return fail("liblinphone does not take the address " + uri);
    Chatty(false);
    ForgetLastCallsAudio({});
    auto params = core_->createCallParams(nullptr);
    params->enableVideo(false);
    const auto call = core_->inviteAddressWithParams(address, params);
    if (!call) return fail("liblinphone did not place the call");
    const std::string id = IdOf(call);
    auto& tracked = calls_[id];
    tracked.call = call;
    tracked.outgoing = true;
    tracked.ringBound = std::make_unique<QTimer>();
    tracked.ringBound->setSingleShot(true);
    connect(tracked.ringBound.get(), &QTimer::timeout, this, [this, id] { RingTimedOut(id); });
    tracked.ringBound->start(kRingSeconds * 1000);
    Post([placed, id] { placed(id, {}); });
    Pace();
}

void LinphoneBackend::RingTimedOut(const std::string& id) {
    if (Deferred([this, id] { RingTimedOut(id); })) return;
    const auto it = calls_.find(id);
    if (it == calls_.end()) return;
    it->second.timedOut = true;
    it->second.call->terminate();
    Pace();
}

void LinphoneBackend::Act(const std::string& id, CallAction action, char digit, Done done) {
    if (Deferred([this, id, action, digit, done] { Act(id, action, digit, done); })) return;
    const CommandScope scope(*this);
    const auto it = calls_.find(id);
    if (down_ || it == calls_.end()) return Post([done, id] { done("no SIP call " + id); });
    const auto& call = it->second.call;
    int status = -1;
    switch (action) {
        case CallAction::Hangup:
            status = call->getState() == State::IncomingReceived ? call->decline(linphone::Reason::Declined)
                                                                 : call->terminate();
            break;
        case CallAction::Answer: {
            auto params = core_->createCallParams(call);
            params->enableVideo(false);
            status = call->acceptWithParams(params);
            break;
        }
        case CallAction::Hold:
            status = call->pause();
            break;
        case CallAction::Resume:
            status = call->resume();
            break;
        case CallAction::Digit:
            status = call->sendDtmf(digit);
            break;
    }
    Post([done, status] { done(status == 0 ? std::string{} : std::string("refused by liblinphone")); });
    Pace();
}

std::string LinphoneBackend::IdOf(const std::shared_ptr<linphone::Call>& call) {
    const void* key = linphone::Object::sharedPtrToCPtr(call);
    const auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    const std::string id = std::to_string(nextId_++);
    ids_[key] = id;
    return id;
}

void LinphoneBackend::OnCallState(const std::shared_ptr<linphone::Call>& call, int value, const std::string& message) {
    const auto state = static_cast<State>(value);
    ++stateChanges_;
    const std::string id = IdOf(call);
    auto& tracked = Track(id, call, value);
    CallEvent event;
    std::optional<CallEventType> type;
    event.id = id;
    event.outgoing = tracked.outgoing;
    event.peerUri = PeerUri(call);
    switch (state) {
        case State::IncomingReceived:
            ForgetLastCallsAudio(id);
            type = CallEventType::Incoming;
            break;
        case State::OutgoingRinging:
            type = CallEventType::Ringing;
            break;
        case State::OutgoingEarlyMedia:
            type = CallEventType::EarlyMedia;
            break;
        case State::Connected:
            type = Answered(tracked);
            break;
        case State::StreamsRunning:
            if (RefusePlainMedia(tracked)) break;
            type = CallEventType::Established;
            AnnounceMedia(tracked, event.peerUri);
            break;
        case State::Paused:
            type = CallEventType::LocalHold;
            break;
        case State::PausedByRemote:
            type = CallEventType::RemoteHold;
            break;
        case State::Error:
        case State::End: {
            if (tracked.closed) break;
            tracked.closed = true;
            if (tracked.ringBound) tracked.ringBound->stop();
            type = tracked.failure.empty() ? CallEventType::Closed : CallEventType::Failed;
            event.param = CloseReasonOf(tracked, message);
            event.encryptionRefused = EncryptionRefused(tracked);
            WatchMedia(tracked);
            AnnounceSavedAudio(tracked);
            break;
        }
        case State::Released:
            ids_.erase(linphone::Object::sharedPtrToCPtr(call));
            // Not from within the library's own call into us.
            Post([this, id] { calls_.erase(id); });
            break;
        default:
            break;
    }
    if (!type) return;
    event.type = *type;
    Deliver([this, event] {
        if (handlers_.event) handlers_.event(event);
    });
}

LinphoneBackend::Tracked& LinphoneBackend::Track(const std::string& id, const std::shared_ptr<linphone::Call>& call,
                                                 int value) {
    const auto state = static_cast<State>(value);
    auto& tracked = calls_[id];
    if (!tracked.call) {
        tracked.call = call;
        tracked.outgoing = call->getDir() == linphone::Call::Dir::Outgoing;
    }
    const bool over = state == State::End || state == State::Error || state == State::Released;
    // Before its stream carries anything, and again for a stream made anew.
    if (!over) GuardMediaSource(call->cPtr(), tracked.dropped);
    const std::uint64_t dropped = tracked.dropped->load(std::memory_order_relaxed);
    if (over && dropped > tracked.droppedTold && handlers_.notice) {
        tracked.droppedTold = dropped;
        Deliver([this, notice = "call " + id + ": dropped " + std::to_string(dropped) +
                                " media packets that came from elsewhere than the call's peer"] {
            if (handlers_.notice) handlers_.notice(notice);
        });
    }
    return tracked;
}

std::optional<CallEventType> LinphoneBackend::Answered(Tracked& tracked) {
    if (tracked.ringBound) tracked.ringBound->stop();
    if (!EncryptionRequired()) return CallEventType::Established;
    // Answered only once the media is known to be encrypted.
    const auto remote = tracked.call->getRemoteParams();
    if (remote && remote->getMediaEncryption() == linphone::MediaEncryption::None) RefusePlainMedia(tracked);
    return std::nullopt;
}

void LinphoneBackend::AnnounceMedia(Tracked& tracked, const std::string& peerUri) {
    if (tracked.announcedMedia || !handlers_.notice) return;
    tracked.announcedMedia = true;
    const auto params = tracked.call->getCurrentParams();
    const auto encryption = params ? params->getMediaEncryption() : linphone::MediaEncryption::None;
    const char* how = encryption == linphone::MediaEncryption::SRTP   ? "SRTP"
                      : encryption == linphone::MediaEncryption::DTLS ? "DTLS-SRTP"
                      : encryption == linphone::MediaEncryption::ZRTP ? "ZRTP"
                                                                      : "plain RTP, not encrypted";
    const std::string notice = "SIP call with " + peerUri + ": media over " + how;
    Deliver([this, notice] {
        if (handlers_.notice) handlers_.notice(notice);
    });
}

std::string LinphoneBackend::CloseReasonOf(const Tracked& tracked, const std::string& message) const {
    if (!tracked.failure.empty()) return tracked.failure;
    if (tracked.timedOut) return "Local timeout";
    const auto error = tracked.call->getErrorInfo();
    const int code = error ? error->getProtocolCode() : 0;
    return CloseReason(code, error ? error->getPhrase() : std::string{}, message);
}

void LinphoneBackend::AnnounceSavedAudio(Tracked& tracked) {
    // Only when something was heard: else the file holds nothing of this call.
    if (!tracked.heard || options_.audioSink.empty() || !handlers_.notice) return;
    if (!QFileInfo::exists(QString::fromStdString(options_.audioSink))) return;
    Deliver([this, notice = "received audio saved to " + options_.audioSink] {
        if (handlers_.notice) handlers_.notice(notice);
    });
}

bool LinphoneBackend::EncryptionRequired() const {
    return options_.requireEncryption || (account_ && account_->mediaEncryption == SipMediaEncryption::SrtpMandatory);
}

bool LinphoneBackend::EncryptionRefused(const Tracked& tracked) const {
    if (!tracked.failure.empty()) return true;
    if (!EncryptionRequired() || !tracked.outgoing) return false;
    const auto error = tracked.call->getErrorInfo();
    const int code = error ? error->getProtocolCode() : 0;
    return code == 488 || code == 606;
}

bool LinphoneBackend::RefusePlainMedia(Tracked& tracked) {
    if (!tracked.failure.empty()) return true;
    if (!EncryptionRequired()) return false;
    const auto params = tracked.call->getCurrentParams();
    if (tracked.call->getState() == State::StreamsRunning && params &&
        params->getMediaEncryption() != linphone::MediaEncryption::None)
        return false;
    // The far end answered in the clear: no call rather than one that
    // looks up but carries nothing, or carries it unencrypted.
    tracked.failure = "the far end answered without media encryption, which is required";
    // Not from within the library's own call into us.
    QTimer::singleShot(0, this, [this, call = tracked.call] { EndCall(call); });
    return true;
}

void LinphoneBackend::EndCall(const std::shared_ptr<linphone::Call>& call) {
    if (Deferred([this, call] { EndCall(call); })) return;
    if (down_ || !core_) return;
    const State state = call->getState();
    if (state != State::End && state != State::Released && state != State::Error) call->terminate();
    Pace();
}

void LinphoneBackend::ForgetLastCallsAudio(const std::string& newId) {
    // The sink holds the last call's audio only; not taken from under a
    // call still going on.
    if (options_.audioSink.empty()) return;
    for (const auto& [id, tracked] : calls_)
        if (id != newId && tracked.call && !tracked.closed) return;
    QFile::remove(QString::fromStdString(options_.audioSink));
}

void LinphoneBackend::WatchMedia(Tracked& tracked) {
    const std::uint64_t received = PacketsReceived(tracked.call);
    if (received > tracked.received) tracked.heard = true;
    tracked.received = std::max(received, tracked.received);
}

void LinphoneBackend::WatchCalls() {
    const auto now = MediaSilence::Clock::now();
    std::vector<CallEvent> events;
    for (auto& [id, tracked] : calls_) {
        if (!tracked.call || tracked.closed || !tracked.failure.empty()) continue;
        const State state = tracked.call->getState();
        // Held: no media is owed. A re-INVITE under way changes nothing.
        if (state == State::Paused || state == State::Pausing || state == State::PausedByRemote) {
            tracked.silence.Pause();
            continue;
        }
        if (state != State::StreamsRunning) continue;
        WatchMedia(tracked);
        if (!tracked.silence.Expecting()) {
            tracked.silence.Expect(tracked.received, now);
            continue;
        }
        CallEvent event;
        event.id = id;
        event.outgoing = tracked.outgoing;
        event.peerUri = PeerUri(tracked.call);
        switch (tracked.silence.Observe(tracked.received, now)) {
            case MediaSilence::Change::None:
                continue;
            case MediaSilence::Change::Silent:
                event.type = CallEventType::Silent;
                event.param = std::to_string(tracked.silence.SilentFor(now).count());
                break;
            case MediaSilence::Change::Flowing:
                event.type = CallEventType::Heard;
                break;
            case MediaSilence::Change::Lost:
                // Ended as a failure, with the reason, not as a hang-up.
                tracked.failure = std::string(kConnectionLost);
                QTimer::singleShot(0, this, [this, call = tracked.call] { EndCall(call); });
                continue;
        }
        events.push_back(std::move(event));
    }
    for (auto& event : events)
        Deliver([this, event = std::move(event)] {
            if (handlers_.event) handlers_.event(event);
        });
}

void LinphoneBackend::OnDtmf(const std::shared_ptr<linphone::Call>& call, int dtmf) {
    CallEvent event;
    event.type = CallEventType::Dtmf;
    event.id = IdOf(call);
    event.outgoing = call->getDir() == linphone::Call::Dir::Outgoing;
    event.peerUri = PeerUri(call);
    event.param = std::string(1, static_cast<char>(dtmf));
    Deliver([this, event] {
        if (handlers_.event) handlers_.event(event);
    });
}

void LinphoneBackend::OnRegistration(int value, int code, const std::string& phrase) {
    RegistrationReport report;
    report.identity = identity_;
    report.code = code;
    report.phrase = phrase;
    switch (static_cast<linphone::RegistrationState>(value)) {
        case linphone::RegistrationState::Progress:
            registering_ = true;
            // A refresh: the registration stands meanwhile.
            if (registered_) return;
            report.phase = RegistrationPhase::Registering;
            // A refusal is told by the attempt it ends, not a former one.
            tlsRefusedTarget_.clear();
            break;
        case linphone::RegistrationState::Ok:
            report.phase = RegistrationPhase::Registered;
            registering_ = false;
            registered_ = true;
            StopRetrying();
            lastTlsNotice_.clear();
            tlsRefusedTarget_.clear();
            break;
        case linphone::RegistrationState::Failed:
            report.phase = RegistrationPhase::Failed;
            // The library then reports a local fault (no answer, or "503 io
            // error"): the refused connection is why.
            if (!tlsRefusedTarget_.empty()) {
                report.tlsHost = tlsRefusedTarget_;
                report.certificate = tlsCertificateRefused_;
            }
            registering_ = false;
            registered_ = false;
            if (RetrySoonAfter(code)) RetryLater();
            break;
        case linphone::RegistrationState::Cleared:
            report.phase = RegistrationPhase::Cleared;
            registering_ = false;
            registered_ = false;
            break;
        default:
            return;
    }
    Deliver([this, report] {
        if (handlers_.registration) handlers_.registration(report);
    });
}

void LinphoneBackend::RetryLater() {
    if (retry_.isActive() || down_) return;
    retry_.start(backoff_.NextSeconds() * 1000);
    const SipTransport transport = TransportOfUri(routeUri_);
    if (transport != SipTransport::Udp && !probe_.isActive()) probe_.start(kProbeMs);
}

void LinphoneBackend::StopRetrying() {
    retry_.stop();
    probe_.stop();
    probing_.reset();
    backoff_.Reset();
}

void LinphoneBackend::RegisterAgain() {
    if (Deferred([this] { RegisterAgain(); })) return;
    if (down_ || !core_) return;
    retry_.stop();
    if (tlsGate_) return CheckTlsVersion([this] { EnableRegister(); });
    for (const auto& account : core_->getAccountList())
        if (account->getParams()->registerEnabled()) account->refreshRegister();
    Pace();
}

void LinphoneBackend::EnableRegister() {
    if (Deferred([this] { EnableRegister(); })) return;
    if (down_ || !core_ || !registerWanted_) return;
    for (const auto& account : core_->getAccountList()) {
        if (account->getParams()->registerEnabled()) {
            account->refreshRegister();
            continue;
        }
        auto params = account->getParams()->clone();
        params->enableRegister(true);
        account->setParams(params);
    }
    registering_ = true;
    Pace();
}

std::optional<SipHostPort> LinphoneBackend::Registrar() const {
    auto hostPort = RouteHost(routeUri_);
    if (hostPort && !hostPort->port) hostPort->port = TransportOfUri(routeUri_) == SipTransport::Tls ? 5061 : 5060;
    return hostPort;
}

void LinphoneBackend::CheckTlsVersion(std::function<void()> then) {
    const auto registrar = Registrar();
    if (!registrar || tlsCheck_) return;
    // A handshake only, at TLS 1.2 or later; the library checks the
    // certificate on its own connection, so none is checked here.
    tlsCheck_ = new QSslSocket(this);
    tlsCheck_->setProtocol(QSsl::TlsV1_2OrLater);
    tlsCheck_->setPeerVerifyMode(QSslSocket::VerifyNone);
    const std::string target = registrar->Text();
    // One outcome per look, whatever else the socket says after it.
    auto done = [this] {
        QSslSocket* socket = tlsCheck_;
        tlsCheck_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    };
    connect(tlsCheck_, &QSslSocket::encrypted, this, [this, then, done] {
        done();
        tlsRefused_.clear();
        then();
    });
    connect(
        tlsCheck_, &QSslSocket::errorOccurred, this, [this, then, target, done](QAbstractSocket::SocketError error) {
            const std::string why = tlsCheck_->errorString().toStdString();
            done();
            // Not reached at all: the library's own attempt fails and says so.
            if (error != QAbstractSocket::SslHandshakeFailedError && error != QAbstractSocket::RemoteHostClosedError)
                return then();
            RefuseOldTls(target, why);
        });
    tlsCheck_->connectToHostEncrypted(QString::fromStdString(BareHost(registrar->host)),
                                      static_cast<quint16>(registrar->port),
                                      QString::fromStdString(BareHost(registrar->host)));
}

void LinphoneBackend::RefuseOldTls(const std::string& target, const std::string& why) {
    const std::string notice = "SIP TLS to " + target + " refused: it offers no TLS 1.2 or later (" + why +
                               "); TLS 1.0 and 1.1 are not accepted; nothing was sent";
    tlsRefused_ = "the provider's TLS server offers no TLS 1.2 or later";
    if (notice != lastTlsNotice_) {
        lastTlsNotice_ = notice;
        Deliver([this, notice] {
            if (handlers_.notice) handlers_.notice(notice);
        });
    }
    RegistrationReport report;
    report.identity = identity_;
    report.phase = RegistrationPhase::Failed;
    report.phrase = tlsRefused_;
    report.tlsHost = tlsRefusedTarget_ = target;
    tlsCertificateRefused_ = false;
    Deliver([this, report] {
        if (handlers_.registration) handlers_.registration(report);
    });
    RetryLater();
}

void LinphoneBackend::ProbeRegistrar() {
    // Only a connection, nothing sent on it; over TLS not even a handshake.
    const auto registrar = Registrar();
    if (!registrar || probing_) return;
    const auto& hostPort = registrar;
    const int port = registrar->port;
    probing_ = std::make_unique<QTcpSocket>();
    connect(probing_.get(), &QTcpSocket::connected, this, [this] {
        probing_->abort();
        probe_.stop();
        // The library's own retry may have won the race.
        if (!registered_ && retry_.isActive()) RegisterAgain();
        QTimer::singleShot(0, this, [this] { probing_.reset(); });
    });
    connect(probing_.get(), &QTcpSocket::errorOccurred, this,
            [this] { QTimer::singleShot(0, this, [this] { probing_.reset(); }); });
    probing_->connectToHost(QString::fromStdString(BareHost(hostPort->host)), static_cast<quint16>(port));
}

void LinphoneBackend::OnLog(const std::string& line) {
    auto notice = tlsFailures_.Feed(line);
    if (!notice) return;
    tlsRefusedTarget_ = tlsFailures_.RefusedTarget();
    tlsCertificateRefused_ = tlsFailures_.CertificateRefused();
    // The library retries; the operator needs to hear it once.
    if (*notice == lastTlsNotice_) return;
    lastTlsNotice_ = *notice;
    Deliver([this, notice = std::move(*notice)] {
        if (handlers_.notice) handlers_.notice(notice);
    });
    // The registration may have failed before the library logged why.
    if (registered_ || !registerWanted_) return;
    RegistrationReport report;
    report.identity = identity_;
    report.phase = RegistrationPhase::Failed;
    report.tlsHost = tlsRefusedTarget_;
    report.certificate = tlsCertificateRefused_;
    Deliver([this, report] {
        if (handlers_.registration) handlers_.registration(report);
    });
}

void LinphoneBackend::Post(std::function<void()> task) {
    posted_.push_back(std::move(task));
    if (flushScheduled_) return;
    flushScheduled_ = true;
    // Two turns of the event loop: the reply to the command being handled
    // is itself sent one turn from now.
    QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { Flush(); }); });
}

void LinphoneBackend::Deliver(std::function<void()> task) {
    // From the library's own turn, at once: the window hears of an answer
    // before the library goes on to start the media. Within a command, or
    // behind news still waiting, in order after it.
    if (inCommand_ || flushScheduled_ || !posted_.empty()) return Post(std::move(task));
    task();
}

void LinphoneBackend::Flush() {
    flushScheduled_ = false;
    while (!posted_.empty()) {
        auto task = std::move(posted_.front());
        posted_.pop_front();
        task();
    }
}

void LinphoneBackend::Chatty(bool chatty) {
    if (chatty == chatty_) return;
    chatty_ = chatty;
    linphone::LoggingService::get()->setLogLevel(chatty ? linphone::LogLevel::Message : linphone::LogLevel::Warning);
}

void LinphoneBackend::Pace() {
    if (!core_ || down_) return;
    Chatty(calls_.empty());
    int ms = kIdleMs;
    if (registering_) ms = kBusyMs;
    for (const auto& [id, tracked] : calls_) {
        if (!tracked.call) continue;
        const State state = tracked.call->getState();
        ms = std::min(ms, Settling(state) ? kBusyMs : kInCallMs);
    }
    if (iterate_.isActive() && iterate_.interval() == ms) return;
    iterate_.setTimerType(ms < kInCallMs ? Qt::PreciseTimer : Qt::CoarseTimer);
    iterate_.start(ms);
}

void LinphoneBackend::GoDown(const std::string& why) {
    if (down_) return;
    down_ = true;
    iterate_.stop();
    watch_.Watch(0);
    if (core_) {
        coreEvents_->Detach();
        core_->stop();
        core_->removeListener(coreEvents_);
        core_.reset();
    }
    if (handlers_.down) handlers_.down(why);
}

}  // namespace tolvane::phone
