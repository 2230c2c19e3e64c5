// SPDX-License-Identifier: GPL-3.0-or-later
// The FHIR test server (peer/peer.mjs: @medplum/fhir-router on its in-memory
// repository, every resource validated against R4) as a separate program on
// a free loopback port, and the requests a test makes of it: its script of
// answers, its log, and FHIR searches.
#pragma once

#include "tests/support/process_until.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <cstdint>

namespace tolvane::testing {

class FhirPeer {
public:
    // Arguments beyond the port: --cert/--key (TLS), --bearer, --client-id
    // and --client-key (see peer.mjs).
    explicit FhirPeer(const QStringList& arguments = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) {
                const QByteArray line = process_.readLine().trimmed();
                if (line.startsWith("PORT ")) port_ = std::uint16_t(line.mid(5).toUInt());
            }
        });
        tls_ = arguments.contains(QStringLiteral("--cert"));
        process_.start(
            QStringLiteral(TOLVANE_NODE),
            QStringList{QStringLiteral(TOLVANE_FHIR_PEER), QStringLiteral("--port"), QStringLiteral("0")} + arguments);
        ProcessUntil([this] { return port_ != 0 || process_.state() == QProcess::NotRunning; }, 60000);
    }
    ~FhirPeer() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    FhirPeer(const FhirPeer&) = delete;
    FhirPeer& operator=(const FhirPeer&) = delete;

    std::uint16_t port() const { return port_; }
    QString root() const { return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(port_); }
    QString baseUrl() const { return root() + QStringLiteral("/fhir"); }

    // What the next FHIR requests get, one step each.
    void script(const QJsonArray& steps) {
        request("POST", QStringLiteral("/_peer/script"), QJsonDocument(steps).toJson());
    }
    void revokeTokens() { request("POST", QStringLiteral("/_peer/revoke"), "{}"); }
    QJsonArray log() { return QJsonDocument::fromJson(request("GET", QStringLiteral("/_peer/log"))).array(); }
    // The statuses of the FHIR requests so far, in order ("200", "401", ...).
    QStringList statuses() {
        QStringList out;
        for (const QJsonValue& e : log())
            if (e[QStringLiteral("url")].toString().startsWith(QStringLiteral("/fhir")))
                out << e[QStringLiteral("status")].toVariant().toString();
        return out;
    }
    // A FHIR search ("Patient?identifier=..."): the resources found.
    QJsonArray search(const QString& query) {
        const QJsonObject bundle = QJsonDocument::fromJson(request("GET", QStringLiteral("/fhir/") + query)).object();
        QJsonArray found;
        for (const QJsonValue& e : bundle[QStringLiteral("entry")].toArray())
            found.append(e[QStringLiteral("resource")]);
        return found;
    }

private:
    QByteArray request(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest r(QUrl(root() + path));
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* reply = network_.sendCustomRequest(r, method, body);
        if (tls_) reply->ignoreSslErrors();  // the test's own view, not the sender's
        ProcessUntil([reply] { return reply->isFinished(); });
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    QProcess process_;
    QNetworkAccessManager network_;
    std::uint16_t port_ = 0;
    bool tls_ = false;
};

}  // namespace tolvane::testing
