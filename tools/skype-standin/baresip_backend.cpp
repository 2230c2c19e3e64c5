// SPDX-License-Identifier: GPL-3.0-or-later

#include "baresip_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <memory>

#include "baresip_messages.h"
#include "baresip_replies.h"

namespace standin {
namespace {

// Bounds: baresip gets this long to start, and to answer each command.
constexpr int kStartBoundMs = 15000;
constexpr int kReplyBoundMs = 5000;
// A call's recording is complete shortly after baresip reports its end.
constexpr int kRecordingSettleMs = 500;

// Whether the machine has a sound card for baresip's ALSA module.
bool HaveSoundDevice() {
    const QDir snd(QStringLiteral("/dev/snd"));
    return !snd.entryList({QStringLiteral("pcmC*")}, QDir::System).isEmpty();
}

// Our own paths go into baresip's config file, which ends a value at white
// space and '#'.
bool ConfigSafePath(const QString& path) {
    return !path.isEmpty() && !path.contains(QLatin1Char(' ')) && !path.contains(QLatin1Char('\t')) &&
           !path.contains(QLatin1Char('#')) && !path.contains(QLatin1Char('\n'));
}

const char* ActionCommand(CallAction action) {
    switch (action) {
        case CallAction::Hangup:
            return "hangup";
        case CallAction::Answer:
            return "accept";
        case CallAction::Hold:
            return "hold";
        case CallAction::Resume:
            return "resume";
        case CallAction::Digit:
            return "sndcode";
    }
    return "";
}

void AckAtOnce(QTcpSocket& socket) {
    // baresip writes each event as its own small segment with Nagle on: if
    // we delay our ACK (Linux does, up to 40 ms), its next event waits for
    // it. Linux forgets the setting, so it is renewed after every read.
    const int fd = static_cast<int>(socket.socketDescriptor());
    const int on = 1;
    if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace

BaresipBackend::BaresipBackend(SipOptions options, std::string currentUser, Handlers handlers, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      currentUser_(std::move(currentUser)),
      handlers_(std::move(handlers)) {
    startBound_.setSingleShot(true);
    replyBound_.setSingleShot(true);
    connect(&startBound_, &QTimer::timeout, this, [this] {
        const std::string tail = process_.LogTail();
        GoDown("baresip did not get ready within " + std::to_string(kStartBoundMs / 1000) + " s" +
               (tail.empty() ? "" : " (its last words: " + tail + ")"));
    });
    connect(&replyBound_, &QTimer::timeout, this,
            [this] { GoDown("baresip did not answer within " + std::to_string(kReplyBoundMs / 1000) + " s"); });
    connect(&socket_, &QTcpSocket::connected, this, &BaresipBackend::OnConnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &BaresipBackend::OnReadable);
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (down_) return;
        // Not listening yet: try again while the start bound runs.
        if (!ready_) return Later([this] { Connect(); }, 50);
        // When baresip itself ended, its end (reported meanwhile) says more.
        const std::string why = "the control connection to baresip broke: " + socket_.errorString().toStdString();
        Later([this, why] { GoDown(why); }, 200);
    });
}

BaresipBackend::~BaresipBackend() {
    handlers_ = {};
    down_ = true;
    socket_.abort();
    process_.Stop();
    SaveRecording();
}

void BaresipBackend::Start() {
    const auto& domain = *options_.domain;
    const SipListen listen = ChooseSipListen(domain, options_.listen);
    BaresipSetup setup;
    setup.sipListen = listen.listen;
    setup.netInterface = listen.netInterface;
    controlPort_ = FreeLoopbackPort();
    setup.controlPort = controlPort_;
    const QString dir = QString::fromStdString(process_.Directory());
    if (!ConfigSafePath(dir)) return GoDown("the temporary directory " + dir.toStdString() + " has spaces or '#'");

    if (!options_.audioSource.empty()) {
        const QFileInfo source(QString::fromStdString(options_.audioSource));
        if (!source.isFile() || !source.isReadable())
            return GoDown("cannot read the audio source " + options_.audioSource);
        // A link of our own naming, so that any file name fits the config.
        const QString link = dir + "/source.wav";
        if (!QFile::link(source.absoluteFilePath(), link)) return GoDown("cannot link the audio source");
        setup.audioSource = link.toStdString();
    }
    setup.modulePath = BaresipModuleDirectory();
    if (setup.modulePath.empty())
        return GoDown("baresip's modules (ctrl_tcp.so) not found; install the Debian package baresip-core");
    // Files in or out replace the sound device: no half of a call on it.
    setup.soundDevice = options_.audioSource.empty() && options_.audioSink.empty() && HaveSoundDevice();
    if (!options_.audioSink.empty()) {
        recordDir_ = (dir + "/received").toStdString();
        if (!QDir().mkdir(QString::fromStdString(recordDir_))) return GoDown("cannot make the recording directory");
        setup.recordDir = recordDir_;
    }

    // The local account's address: where we listen, else the domain's host.
    std::string accountHost = domain.host;
    if (!listen.netInterface.empty())
        accountHost =
            listen.netInterface.find(':') != std::string::npos ? "[" + listen.netInterface + "]" : listen.netInterface;
    std::string account = LocalAccountLine(currentUser_, accountHost);
    if (!options_.accountFile.empty()) {
        QFile file(QString::fromStdString(options_.accountFile));
        if (!file.open(QIODevice::ReadOnly)) return GoDown("cannot read the account file " + options_.accountFile);
        if (file.permissions() & (QFile::ReadGroup | QFile::ReadOther))
            handlers_.notice("the account file " + options_.accountFile +
                             " can be read by others; keep it to its owner (chmod 600)");
        const auto line = AccountLineFromFile(file.readAll().toStdString());
        if (!line) return GoDown("no account line in " + options_.accountFile);
        account = *line;
    }

    std::string error;
    if (!process_.Start(setup, account, error, [this](const std::string& why) {
            const std::string tail = process_.LogTail();
            GoDown(why + (tail.empty() ? "" : " (its last words: " + tail + ")"));
        }))
        return GoDown(error);
    if (!setup.soundDevice && setup.audioSource.empty())
        handlers_.notice(options_.audioSink.empty() ? "no sound device: calls carry no audio"
                                                    : "no audio source: this side of each call is silent");
    startBound_.start(kStartBoundMs);
    Later([this] { Connect(); }, 20);
}

void BaresipBackend::Connect() {
    if (down_ || ready_) return;
    socket_.abort();
    socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(controlPort_));
}

void BaresipBackend::OnConnected() {
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    AckAtOnce(socket_);
    // Ready once it answers: then it is baresip that holds the port.
    Enqueue({"reginfo",
             {},
             [this](bool, const std::string&) {
                 ready_ = true;
                 startBound_.stop();
                 handlers_.notice("SIP calls through baresip (pid " + std::to_string(process_.Pid()) +
                                  ") ready: CALL <name> dials sip:<name>@" + options_.domain->Text());
             }},
            true);
    SendNext();
}

void BaresipBackend::Dial(const std::string& uri, Placed placed) {
    if (down_) return Later([placed] { placed({}, "SIP calls are not available"); });
    // The new call is baresip's current one right after the dial: its
    // status tells its id.
    auto refused = std::make_shared<bool>(false);
    Command dial{"dial", uri, [refused, placed](bool ok, const std::string& data) {
                     if (ok) return;
                     *refused = true;
                     placed({}, data.empty() ? "baresip refused the dial" : data);
                 }};
    dial.withNext = true;
    Command status{"callstat", {}, [refused, uri, placed](bool, const std::string& text) {
                       if (*refused) return;
                       const auto info = ParseCallDebug(text);
                       // Not ours (or gone already): SipCalls knows it by its address.
                       if (!info || !info->outgoing || info->peerUri != uri) return placed({}, {});
                       placed(info->id, {});
                   }};
    if (down_) return;
    queue_.push_back(std::move(dial));
    queue_.push_back(std::move(status));
    SendNext();
}

void BaresipBackend::Act(const std::string& id, CallAction action, char digit, Done done) {
    if (down_) return Later([done] { done("SIP calls are not available"); });
    const std::string params = action == CallAction::Digit ? std::string(1, digit) : std::string{};
    // baresip's commands act on its current call: make it the one we mean.
    Enqueue({"callfind", id, [this, id, action, params, done](bool ok, const std::string& data) {
                 if (!ok || !CallFound(data, id)) return done("baresip does not know call " + id);
                 Enqueue({ActionCommand(action), params,
                          [done](bool done_ok, const std::string& text) {
                              done(done_ok ? std::string{} : (text.empty() ? "refused" : text));
                          }},
                         true);
             }});
}

void BaresipBackend::Enqueue(Command command, bool first) {
    if (down_) return;
    if (first)
        queue_.push_front(std::move(command));
    else
        queue_.push_back(std::move(command));
    SendNext();
}

void BaresipBackend::SendNext() {
    if (down_ || !waiting_.empty() || queue_.empty() || socket_.state() != QAbstractSocket::ConnectedState) return;
    if (!ready_ && queue_.front().command != "reginfo") return;
    std::string frames;
    for (bool more = true; more && !queue_.empty();) {
        Command command = std::move(queue_.front());
        queue_.pop_front();
        more = command.withNext;
        const std::string token = std::to_string(nextToken_++);
        frames += EncodeNetstring(EncodeBaresipCommand(command.command, command.params, token));
        waiting_.push_back({token, std::move(command.reply)});
    }
    socket_.write(frames.data(), static_cast<qint64>(frames.size()));
    // Out now, not when the event loop next runs: a dial must not wait for
    // the replies we are about to send to the program.
    socket_.flush();
    replyBound_.start(kReplyBoundMs);
}

void BaresipBackend::OnReadable() {
    // Handling a message may wait in a nested event loop (sending a
    // notification); what arrives meanwhile is read by this loop, in order.
    if (reading_) return;
    reading_ = true;
    while (!down_ && socket_.bytesAvailable() > 0) {
        const QByteArray bytes = socket_.readAll();
        AckAtOnce(socket_);
        for (const auto& payload :
             reader_.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
            if (down_) break;
            Handle(DecodeBaresipMessage(payload));
        }
        if (reader_.Failed()) GoDown("baresip's control channel: " + reader_.Error());
    }
    reading_ = false;
}

void BaresipBackend::Handle(const BaresipMessage& message) {
    if (message.kind == BaresipMessage::Kind::Event) {
        if (!message.event.type.starts_with("CALL_")) return;
        if (message.event.type == "CALL_CLOSED" && !recordDir_.empty())
            Later([this] { SaveRecording(); }, kRecordingSettleMs);
        if (handlers_.event) handlers_.event(message.event);
    } else if (message.kind == BaresipMessage::Kind::Response) {
        if (waiting_.empty() || message.token != waiting_.front().token) return;
        auto reply = std::move(waiting_.front().reply);
        waiting_.pop_front();
        if (waiting_.empty()) replyBound_.stop();
        if (reply) reply(message.ok, message.data);
        SendNext();
    }
}

void BaresipBackend::GoDown(const std::string& why) {
    if (down_) return;
    down_ = true;
    startBound_.stop();
    replyBound_.stop();
    queue_.clear();
    waiting_.clear();
    socket_.abort();
    process_.Stop();
    if (handlers_.down) handlers_.down(why);
}

void BaresipBackend::SaveRecording() {
    if (recordDir_.empty()) return;
    // sndfile names its files dump-<time>-dec.wav (what we received) and
    // -enc.wav (what we sent); the newest received one is the last call's.
    const QDir dir(QString::fromStdString(recordDir_));
    const QFileInfoList received = dir.entryInfoList({QStringLiteral("dump-*-dec.wav")}, QDir::Files, QDir::Time);
    if (received.isEmpty()) return;
    const QString sink = QString::fromStdString(options_.audioSink);
    QFile::remove(sink);
    if (QFile::copy(received.first().absoluteFilePath(), sink)) {
        if (handlers_.notice) handlers_.notice("received audio saved to " + options_.audioSink);
    } else if (handlers_.notice) {
        handlers_.notice("cannot write the received audio to " + options_.audioSink);
    }
    // Done with this call's files; a later call's are still being written.
    const QString copied = received.first().absoluteFilePath();
    QFile::remove(copied);
    QFile::remove(QString(copied).replace(QStringLiteral("-dec.wav"), QStringLiteral("-enc.wav")));
}

void BaresipBackend::Later(std::function<void()> task, int ms) { QTimer::singleShot(ms, this, std::move(task)); }

}  // namespace standin
