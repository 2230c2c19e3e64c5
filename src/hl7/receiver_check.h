// SPDX-License-Identifier: GPL-3.0-or-later
// "Test connection" beside the hospital's receiver: a connection opened as
// the sender opens one (TLS included: the receiver's certificate verified,
// ours offered), closed again with nothing sent, and what happened in
// plain words.
#pragma once

#include "hl7/hl7_config.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace tolvane::hl7 {

class ReceiverCheck : public QObject {
    Q_OBJECT
public:
    explicit ReceiverCheck(QObject* parent = nullptr);
    ~ReceiverCheck() override;

    // Checks `config`'s receiver; a check still under way is dropped. Ends
    // with finished(), at the latest after `timeout`.
    void start(const Hl7Config& config, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool running() const { return socket_ != nullptr; }

Q_SIGNALS:
    void finished(bool reached, const QString& text);

private:
    void onReady();
    void onError(QAbstractSocket::SocketError error);
    void finish(bool reached, const QString& text);

    QPointer<QTcpSocket> socket_;
    QTimer deadline_;
    QTimer settle_;  // after the handshake: time for a refusal of our certificate
    QString receiver_;
    QString host_;
    bool tls_ = false;
    bool haveClientCertificate_ = false;
    QString tlsError_;
};

}  // namespace tolvane::hl7
