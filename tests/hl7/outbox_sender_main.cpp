// SPDX-License-Identifier: GPL-3.0-or-later
// A program that sends referrals the way tolvane does, for the tests that
// kill it: with --queue NAME it first queues a referral for the patient
// NAME (--count times) and prints "queued ID" after each; then it sends the outbox to --receiver
// HOST:PORT, prints "acknowledged ID" or "rejected ID" for each answer, and
// exits 0 once the outbox is empty. The outbox is the one under
// $XDG_DATA_HOME.
#include "hl7/referral_sender.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace tolvane::hl7;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("receiver"), QStringLiteral("HOST:PORT"), QStringLiteral("address")},
         {QStringLiteral("queue"), QStringLiteral("NAME"), QStringLiteral("patient")},
         {QStringLiteral("count"), QStringLiteral("N"), QStringLiteral("referrals"), QStringLiteral("1")}});
    parser.process(app);

    ReferralSender sender(Outbox(), parseReceiverAddress(parser.value(QStringLiteral("receiver"))),
                          {20ms, 200ms, 60000ms});
    const auto done = [&] {
        if (sender.outbox().count() == 0) QCoreApplication::quit();
    };
    QObject::connect(&sender, &ReferralSender::acknowledged, [&](const QString& id) {
        std::printf("acknowledged %s\n", qPrintable(id));
        std::fflush(stdout);
        done();
    });
    QObject::connect(&sender, &ReferralSender::rejected, [&](const QString& id, const QString&) {
        std::printf("rejected %s\n", qPrintable(id));
        std::fflush(stdout);
        done();
    });
    if (parser.isSet(QStringLiteral("queue"))) {
        tolvane::Patient p;
        p.name = parser.value(QStringLiteral("queue"));
        for (int i = parser.value(QStringLiteral("count")).toInt(); i > 0; --i) {
            const QString id = sender.send([&](const QString& controlId) {
                return buildReferralMessage(p, {}, controlId, QDateTime::currentDateTime());
            });
            std::printf("queued %s\n", qPrintable(id));
            std::fflush(stdout);
        }
    }
    sender.start();
    if (sender.outbox().count() == 0) return 0;
    return app.exec();
}
