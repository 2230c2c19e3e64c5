// SPDX-License-Identifier: GPL-3.0-or-later
// The independent receiver (receiver.py on Debian's python3-hl7) as a
// separate program on a loopback port. It parses every message with that
// library and answers as the test asks; the messages it parsed are kept.
#pragma once

#include "tests/support/process_until.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>

#include <cstdint>
#include <vector>

namespace tolvane::testing {

struct ReceiverOptions {
    // Comma-separated, one per message received; the last repeats (see
    // receiver.py).
    QString answers = QStringLiteral("AA");
    QString reason{};
    double lateSeconds = 1.0;
    std::uint16_t port = 0;  // 0: a free one
    // Both set: TLS with this certificate and key (PEM files).
    QString certificate{};
    QString key{};
    QString clientCa{};  // set: clients must present a certificate it signed
};

class ReceiverProcess {
public:
    explicit ReceiverProcess(const ReceiverOptions& o = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith("PORT "))
                    port_ = std::uint16_t(line.mid(5).toUInt());
                else
                    messages_.push_back(QJsonDocument::fromJson(line).object());
            }
        });
        QStringList args{QStringLiteral(TOLVANE_HL7_RECEIVER),
                         QStringLiteral("--port"),
                         QString::number(o.port),
                         QStringLiteral("--answers"),
                         o.answers,
                         QStringLiteral("--reason"),
                         o.reason,
                         QStringLiteral("--late"),
                         QString::number(o.lateSeconds)};
        if (!o.certificate.isEmpty())
            args << QStringLiteral("--certificate") << o.certificate << QStringLiteral("--key") << o.key;
        if (!o.clientCa.isEmpty()) args << QStringLiteral("--client-ca") << o.clientCa;
        process_.start(QStringLiteral(TOLVANE_PYTHON3), args);
        tolvane::testing::ProcessUntil([this] { return port_ != 0 || process_.state() == QProcess::NotRunning; });
    }
    ~ReceiverProcess() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    ReceiverProcess(const ReceiverProcess&) = delete;
    ReceiverProcess& operator=(const ReceiverProcess&) = delete;

    // 0 when it did not start listening.
    std::uint16_t port() const { return port_; }
    const std::vector<QJsonObject>& messages() const { return messages_; }
    bool waitForMessages(std::size_t n) {
        return tolvane::testing::ProcessUntil([&] { return messages_.size() >= n; });
    }
    // A named field as received ("MSH.10"), or an unescaped component
    // ("PID.5.1").
    QString field(std::size_t message, const QString& name) const {
        return messages_.at(message)[QStringLiteral("fields")].toObject()[name].toString();
    }
    QString text(std::size_t message, const QString& name) const {
        return messages_.at(message)[QStringLiteral("text")].toObject()[name].toString();
    }
    QStringList segments(std::size_t message) const {
        QStringList ids;
        for (const auto& v : messages_.at(message)[QStringLiteral("segments")].toArray()) ids << v.toString();
        return ids;
    }
    QStringList controlIds() const {
        QStringList ids;
        for (std::size_t i = 0; i < messages_.size(); ++i) ids << field(i, QStringLiteral("MSH.10"));
        return ids;
    }

private:
    QProcess process_;
    std::uint16_t port_ = 0;
    std::vector<QJsonObject> messages_;
};

// A loopback port nobody listens on (yet): taken free, then let go.
inline std::uint16_t unusedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

}  // namespace tolvane::testing
