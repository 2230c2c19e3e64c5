// SPDX-License-Identifier: GPL-3.0-or-later
// How fast a queue of FHIR referrals drains: N referrals (200 by default)
// wait in a fresh outbox, the sender starts, and the clock runs until the
// outbox is empty, against the tests' FHIR server (tests/fhir/peer: Medplum's
// FHIR router on its in-memory repository, every resource validated against
// R4), a fresh one each round, over plain HTTP on loopback. Prints the
// median drain, referrals per second, and the CPU this process spent per
// referral (the sender and its outbox; the server's own CPU is apart), and
// checks the server holds one Patient per referral.
//
//   fhir_drain_bench [--referrals N] [--rounds R]
#include "bench/cpu_time.h"
#include "fhir/fhir_sender.h"
#include "fhir/referral_bundle.h"
#include "tests/support/fhir_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tolvane::fhir::FhirSender;

struct Round {
    double seconds = -1;     // negative: did not drain within ten minutes
    double cpuSeconds = 0;   // this process, user and system
    qsizetype patients = 0;  // on the server afterwards
};

Round drain(int count) {
    Round r;
    tolvane::testing::FhirPeer peer;
    if (peer.port() == 0) return r;
    tolvane::fhir::FhirConfig config;
    config.baseUrl = QUrl(peer.baseUrl());
    config.identifierSystem = QStringLiteral("urn:oid:2.16.158.1.99");
    config.organization = QStringLiteral("ER-DESK-1");
    config.station = QStringLiteral("bench");
    QTemporaryDir dir;
    tolvane::hl7::Outbox outbox = FhirSender::outboxAt(dir.path() + QStringLiteral("/outbox"));
    for (int i = 1; i <= count; ++i) {
        const tolvane::Patient p{.name = QStringLiteral("陳大文"),
                                 .gender = QStringLiteral("Male"),
                                 .id = QStringLiteral("B%1").arg(i),
                                 .phone = QStringLiteral("886-27183940"),
                                 .observation = QStringLiteral("headache"),
                                 .allergyDescription = QStringLiteral("Hypersensitivity to penicillin"),
                                 .allergySeverity = QStringLiteral("Severe")};
        outbox.add([&](const QString& id) {
            return tolvane::fhir::buildReferralBundle(
                p, {config.identifierSystem, config.organization, {}, config.station}, id,
                QDateTime::currentDateTime());
        });
    }
    FhirSender sender(outbox, config, {});
    const double cpuBefore = tolvane::bench::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    sender.start();
    const bool done = tolvane::testing::ProcessUntil([&] { return sender.outbox().count() == 0; }, 600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    r.cpuSeconds = tolvane::bench::cpuSeconds() - cpuBefore;
    r.patients = peer.search(QStringLiteral("Patient?_count=1000")).size();
    if (done) r.seconds = seconds;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 200;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--referrals") == 0) count = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    std::printf("%d referrals, %d rounds, a fresh FHIR server each round\n", count, rounds);
    std::vector<Round> runs;
    for (int i = 0; i < rounds; ++i) {
        const Round r = drain(count);
        if (r.seconds < 0) {
            std::printf("round %d: did not drain\n", i + 1);
            return 1;
        }
        std::printf("round %d: %.3f s, %.1f referrals/s, %.2f ms CPU per referral, %lld patients on the server\n",
                    i + 1, r.seconds, count / r.seconds, r.cpuSeconds * 1000 / count,
                    static_cast<long long>(r.patients));
        runs.push_back(r);
    }
    std::sort(runs.begin(), runs.end(), [](const Round& a, const Round& b) { return a.seconds < b.seconds; });
    const Round& median = runs[runs.size() / 2];
    std::printf("median: %.3f s, %.1f referrals/s, %.2f ms CPU per referral\n", median.seconds, count / median.seconds,
                median.cpuSeconds * 1000 / count);
    return median.patients == count ? 0 : 1;
}
