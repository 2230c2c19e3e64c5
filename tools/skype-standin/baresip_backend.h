// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The SIP call backend on baresip: starts the stand-in's own baresip,
// talks to it over ctrl_tcp on 127.0.0.1 (JSON in netstrings), carries
// out dials and call actions one command at a time, and hands on its call
// events. Every wait is bounded; when baresip cannot start, stops
// answering or ends, the backend reports itself down once.

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

#include "baresip_messages.h"
#include "baresip_process.h"
#include "call_backend.h"
#include "netstring.h"
#include "standin_options.h"

namespace standin {

class BaresipBackend : public QObject, public CallBackend {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(const CallEvent&)> event;
        std::function<void(const std::string& why)> down;
        std::function<void(const std::string& notice)> notice;
    };

    BaresipBackend(SipOptions options, std::string currentUser, Handlers handlers, QObject* parent = nullptr);
    ~BaresipBackend() override;

    // Starts baresip; readiness, or the failure, comes through the handlers.
    void Start();

    void Dial(const std::string& uri, Placed placed) override;
    void Act(const std::string& id, CallAction action, char digit, Done done) override;

private:
    struct Command {
        std::string command;
        std::string params;
        // ok and baresip's text; not called when the backend goes down.
        std::function<void(bool ok, const std::string& data)> reply;
        // Goes out in one write with the command queued after it, so that
        // baresip runs both before it handles any SIP message.
        bool withNext = false;
    };
    struct Waiting {
        std::string token;
        std::function<void(bool, const std::string&)> reply;
    };

    void Connect();
    void OnConnected();
    void OnReadable();
    void Handle(const BaresipMessage& message);
    void Enqueue(Command command, bool first = false);
    void SendNext();
    void GoDown(const std::string& why);
    void SaveRecording();
    // Runs `task` on the next turn of the event loop, if we still exist.
    void Later(std::function<void()> task, int ms = 0);

    SipOptions options_;
    std::string currentUser_;
    Handlers handlers_;
    BaresipProcess process_;
    int controlPort_ = 0;
    std::string recordDir_;
    QTcpSocket socket_;
    NetstringReader reader_;
    QTimer startBound_;
    QTimer replyBound_;
    bool ready_ = false;
    bool reading_ = false;
    bool down_ = false;
    std::deque<Command> queue_;
    std::deque<Waiting> waiting_;  // commands out, their responses not in
    unsigned long long nextToken_ = 1;
};

}  // namespace standin
