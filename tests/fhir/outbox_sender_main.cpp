// SPDX-License-Identifier: GPL-3.0-or-later
// A program that sends FHIR referrals the way tolvane does, for the tests
// that kill it and for the benchmark: with --queue NAME it first queues
// --count referrals for the patient NAME (IDs NAME-1, NAME-2, ...) and prints
// "queued ID" after each; then it sends the FHIR outbox under
// $XDG_DATA_HOME to --base-url (plain http allowed), prints "delivered ID"
// for each, and exits 0 once the outbox is empty.
#include "fhir/fhir_sender.h"
#include "fhir/referral_bundle.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace tolvane;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("base-url"), QStringLiteral("URL"), QStringLiteral("server")},
         {QStringLiteral("queue"), QStringLiteral("NAME"), QStringLiteral("patient")},
         {QStringLiteral("count"), QStringLiteral("N"), QStringLiteral("referrals"), QStringLiteral("1")}});
    parser.process(app);
    fhir::FhirConfig config;
    config.baseUrl = QUrl(parser.value(QStringLiteral("base-url")));
    config.station = QStringLiteral("bench");
    config.identifierSystem = QStringLiteral("urn:oid:2.16.158.1");
    fhir::FhirSender sender(fhir::FhirSender::defaultOutbox(), config, {20ms, 200ms, 60000ms});
    QObject::connect(&sender, &fhir::FhirSender::acknowledged, [&](const QString& id) {
        std::printf("delivered %s\n", qPrintable(id));
        std::fflush(stdout);
        if (sender.outbox().count() == 0) QCoreApplication::quit();
    });
    if (parser.isSet(QStringLiteral("queue"))) {
        const int count = parser.value(QStringLiteral("count")).toInt();
        for (int i = 1; i <= count; ++i) {
            tolvane::Patient p{.name = parser.value(QStringLiteral("queue")),
                               .gender = QStringLiteral("Female"),
                               .id = parser.value(QStringLiteral("queue")) + u'-' + QString::number(i),
                               .phone = QStringLiteral("0912345678"),
                               .observation = QStringLiteral("chest pain"),
                               .allergyDescription = QStringLiteral("penicillin"),
                               .allergySeverity = QStringLiteral("Severe")};
            const QString id = sender.send([&](const QString& controlId) {
                return fhir::buildReferralBundle(p,
                                                 {config.identifierSystem, QStringLiteral("ER-1"), {}, config.station},
                                                 controlId, QDateTime::currentDateTime());
            });
            std::printf("queued %s\n", qPrintable(id));
            std::fflush(stdout);
        }
    }
    sender.start();
    if (sender.outbox().count() == 0) return 0;
    return app.exec();
}
