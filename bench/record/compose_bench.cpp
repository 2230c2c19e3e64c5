// SPDX-License-Identifier: GPL-3.0-or-later
// The window's work each second while nobody uses it: the referral record
// composed from the seven fields, as the tick does (the system's locale
// each time), for a patient typed in ASCII and for one in Traditional
// Chinese.
//
//   build/bin/compose_bench [--benchmark_repetitions=5]
#include "common/patient.h"
#include "record/referral_record.h"

#include <QDateTime>
#include <QLocale>

#include <benchmark/benchmark.h>

namespace {

void compose(benchmark::State& state, const tolvane::Patient& patient) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tolvane::composeReferralRecord(patient, QDateTime::currentDateTime(), QLocale::system()));
}

void Ascii(benchmark::State& state) {
    compose(state, tolvane::Patient{.name = QStringLiteral("Wendo Brask"),
                                    .gender = QStringLiteral("Male"),
                                    .id = QStringLiteral("M123456789"),
                                    .phone = QStringLiteral("886-27183940"),
                                    .observation = QStringLiteral("headache, gastralgia, etc."),
                                    .allergyDescription = QStringLiteral("Hypersensitivity to penicillin"),
                                    .allergySeverity = QStringLiteral("Severe")});
}

void Chinese(benchmark::State& state) {
    compose(state, tolvane::Patient{.name = QString::fromUtf8("陳大文"),
                                    .gender = QString::fromUtf8("男"),
                                    .id = QStringLiteral("A123456789"),
                                    .phone = QStringLiteral("02-27183940"),
                                    .observation = QString::fromUtf8("頭痛、胃痛"),
                                    .allergyDescription = QString::fromUtf8("對青黴素過敏"),
                                    .allergySeverity = QString::fromUtf8("嚴重")});
}

BENCHMARK(Ascii);
BENCHMARK(Chinese);

}  // namespace

BENCHMARK_MAIN();
