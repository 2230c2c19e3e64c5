// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/receiver_check.h"

#include "common/error.h"
#include "hl7/client_tls.h"
#include "hl7/tls_refusal.h"

#include <QSslSocket>

namespace tolvane::hl7 {

ReceiverCheck::ReceiverCheck(QObject* parent) : QObject(parent) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        // The interval is whole milliseconds divided by 1000, so a 2500 ms timeout reads as "2 s".
        finish(false, tr("No answer from %1 within %2 s.").arg(receiver_).arg(deadline_.interval() / 1000));
    });
    // With TLS 1.3 a receiver refuses our certificate only after our side
    // of the handshake is done: a moment's quiet after it means accepted.
    settle_.setSingleShot(true);
    settle_.setInterval(500);
    // Reached only when no error arrives within 500 ms of the handshake; an error first goes
    // through onError, whose finish stops this timer.
    connect(&settle_, &QTimer::timeout, this, [this] {
        finish(true, tr("Connected to %1 over TLS; its certificate is trusted. Nothing was sent.").arg(receiver_));
    });
}

ReceiverCheck::~ReceiverCheck() {
    // Disconnecting before abort keeps the abort's errorOccurred from reaching onError on an
    // object being destroyed.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void ReceiverCheck::start(const Hl7Config& config, std::chrono::milliseconds timeout) {
    // A check started again drops the previous socket first, so its late signals cannot finish the
    // new check; deleteLater because start may run inside that socket's own signal.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    settle_.stop();
    // Cleared so a previous check's TLS reason is not reported for this one.
    tlsError_.clear();
    if (!config.receiver) return finish(false, tr("No receiver is set."));
    host_ = config.receiver->host;
    // An IPv6 literal is bracketed before the port: host ::1, port 2575 gives [::1]:2575.
    receiver_ = (host_.contains(u':') ? u'[' + host_ + u']' : host_) + u':' + QString::number(config.receiver->port);
    tls_ = config.tls.enabled;
    QTcpSocket* socket = nullptr;
    if (tls_) {
        QSslConfiguration tls;
        try {
            tls = clientTlsConfiguration(QStringLiteral("hl7"), config.tls);
        } catch (const Error& e) {
            return finish(false, QString::fromStdString(e.what()));
        }
        // Kept for onError, which words a refusal differently when we offered a certificate.
        haveClientCertificate_ = !tls.localCertificate().isNull();
        auto* ssl = new QSslSocket(this);
        ssl->setSslConfiguration(tls);
        // A TLS socket has no connected slot: success comes only from settle_ after the handshake.
        connect(ssl, &QSslSocket::encrypted, this, [this] { settle_.start(); });
        connect(ssl, &QSslSocket::sslErrors, this,
                [this](const QList<QSslError>& errors) { tlsError_ = untrustedReceiverReason(errors, host_); });
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &ReceiverCheck::onReady);
    }
    socket_ = socket;
    connect(socket, &QTcpSocket::errorOccurred, this, &ReceiverCheck::onError);
    deadline_.start(timeout);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        ssl->connectToHostEncrypted(host_, config.receiver->port);
    else
        socket->connectToHost(host_, config.receiver->port);
}

void ReceiverCheck::onReady() { finish(true, tr("Connected to %1. Nothing was sent.").arg(receiver_)); }

void ReceiverCheck::onError(QAbstractSocket::SocketError error) {
    if (!socket_) return;
    // TLS failed without sslErrors: the reason is read from the error text and whether a
    // certificate was offered.
    if (tlsError_.isEmpty() && tls_)
        tlsError_ = clientCertificateRefusal(socket_->errorString(), haveClientCertificate_);
    if (!tlsError_.isEmpty()) return finish(false, tr("Not connected to %1: %2.").arg(receiver_, tlsError_));
    QString why;
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            why = tr("nothing accepts connections on that port");
            break;
        case QAbstractSocket::HostNotFoundError:
            why = tr("the host name is not known");
            break;
        case QAbstractSocket::RemoteHostClosedError:
            // An active settle_ means the handshake finished and the receiver closed within the
            // 500 ms quiet.
            why = settle_.isActive() ? tr("the receiver ended the connection after the TLS handshake; it may not "
                                          "accept our certificate (client certificate and key)")
                                     : tr("the receiver closed the connection at once");
            break;
        case QAbstractSocket::NetworkError:
            why = tr("the network cannot reach it");
            break;
        default:
            why = socket_->errorString();
    }
    finish(false, tr("Not connected to %1: %2.").arg(receiver_, why));
}

void ReceiverCheck::finish(bool reached, const QString& text) {
    deadline_.stop();
    settle_.stop();
    if (socket_) {
        // With the socket disconnected and set to null, its later signals and onError do nothing.
        socket_->disconnect(this);
        socket_->abort();
        // deleteLater, because finish is often called from the socket's own signal.
        socket_->deleteLater();
        socket_ = nullptr;
    }
    Q_EMIT finished(reached, text);
}

}  // namespace tolvane::hl7
