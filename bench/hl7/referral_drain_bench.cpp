// SPDX-License-Identifier: GPL-3.0-or-later
// How fast a queue of referrals drains: N referrals (200 by default) wait in
// a fresh outbox, the sender starts, and the clock runs until the outbox is
// empty. Once against a receiver that answers CA only (an engine in enhanced
// mode; the messages declare MSH-15 AL, MSH-16 NE) and once against one that
// answers AA, each in a few rounds. The receiver is receiver.py on Debian's
// python3-hl7, the one the tests use; the ACK timeout is the default 30 s,
// so a sender that waited for an AA after a CA would show it at once.
//
//   referral_drain_bench [--referrals N] [--rounds R]
#include "bench/cpu_time.h"
#include "hl7/referral_sender.h"
#include "receiver_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using tolvane::hl7::Outbox;
using tolvane::hl7::ReferralParties;
using tolvane::hl7::ReferralSender;

const tolvane::Patient kPatient{.name = QStringLiteral("陳大文"),
                                .gender = QStringLiteral("Male"),
                                .id = QStringLiteral("M123456789"),
                                .phone = QStringLiteral("886-27183940"),
                                .observation = QStringLiteral("headache"),
                                .allergyDescription = QStringLiteral("Hypersensitivity to penicillin"),
                                .allergySeverity = QStringLiteral("Severe")};

// Seconds until `count` referrals queued before the start have all left the
// outbox; negative when they did not within ten minutes. `cpu`: what this
// process (the sender) spent meanwhile.
double drain(const QString& answers, int count, int* copies, double* cpu) {
    tolvane::testing::ReceiverProcess receiver({answers});
    if (receiver.port() == 0) return -1;
    QTemporaryDir dir;
    Outbox outbox(dir.path() + QStringLiteral("/outbox"));
    ReferralParties parties;
    parties.station = QStringLiteral("bench");
    for (int i = 0; i < count; ++i)
        outbox.add([&](const QString& id) {
            return tolvane::hl7::buildReferralMessage(kPatient, parties, id, QDateTime::currentDateTime());
        });
    ReferralSender sender(outbox, tolvane::hl7::ReceiverAddress{QStringLiteral("127.0.0.1"), receiver.port()}, {});
    const double cpuBefore = tolvane::bench::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    sender.start();
    const bool done = tolvane::testing::ProcessUntil([&] { return sender.outbox().count() == 0; }, 600000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    *cpu = tolvane::bench::cpuSeconds() - cpuBefore;
    receiver.waitForMessages(std::size_t(count));
    *copies = int(receiver.messages().size());
    return done ? seconds : -1;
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
    std::printf("%d referrals, %d rounds, ACK timeout 30 s\n", count, rounds);
    std::printf("%-10s %10s %14s %16s %8s\n", "receiver", "median s", "referrals/s", "ms CPU/referral", "copies");
    // The rounds alternate between the two, so neither gets the quieter
    // moments of the machine.
    const char* kinds[] = {"CA", "AA"};
    std::vector<double> times[2];
    std::vector<std::pair<double, double>> cpu[2];  // (drain, CPU) of each round
    int copies[2] = {};
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            double spent = 0;
            const double t = drain(QString::fromLatin1(kinds[(k + r) % 2]), count, &copies[(k + r) % 2], &spent);
            if (t < 0) {
                std::printf("%s: did not drain\n", kinds[(k + r) % 2]);
                return 1;
            }
            times[(k + r) % 2].push_back(t);
            cpu[(k + r) % 2].push_back({t, spent});
        }
    }
    double medians[2] = {};
    for (int k = 0; k < 2; ++k) {
        std::sort(times[k].begin(), times[k].end());
        std::sort(cpu[k].begin(), cpu[k].end());
        medians[k] = times[k][times[k].size() / 2];
        const double cpuMs = cpu[k][cpu[k].size() / 2].second * 1000 / count;  // of the median round
        std::printf("%-10s %10.3f %14.1f %16.2f %8d\n", kinds[k], medians[k], count / medians[k], cpuMs, copies[k]);
    }
    std::printf(
        "CA-only / AA drain time: %.2f (the CA receiver should drain at least as fast: 1 or less, "
        "within the machine's noise)\n",
        medians[0] / medians[1]);
    return 0;
}
