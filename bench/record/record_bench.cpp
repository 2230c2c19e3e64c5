// SPDX-License-Identifier: GPL-3.0-or-later
// Record service benchmark: the same load against the record service and
// against a bare accept-write-close epoll server, in one run, on loopback;
// prints connections per second, p50/p99 latency and the ratio of the rates.
// With --burst N: N clients connect at once and only read; prints how many
// were served and how many still wait when the bound runs out. Bounded:
// every phase runs for a fixed time.
//
//   build/bin/record_bench [--clients 50] [--seconds 3] [--rounds 3] [--backlog N]
//   build/bin/record_bench --burst 1000 [--bound 10] [--rounds 3] [--backlog N]
//
// The backlog is the service's own (the system's maximum) unless given.
#include "record/record_service.h"
#include "bare_server.h"
#include "burst.h"
#include "load_generator.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using tolvane::bench::BareServer;
using tolvane::bench::BurstResult;
using tolvane::bench::LoadResult;
using tolvane::bench::runBurst;
using tolvane::bench::runLoad;

namespace {

// A record as the window composes it (example patient), with the view's CR LF.
const std::string kView =
    "<?xml version='1.0' encoding='BIG5'?><HL7XML><REF_I12><MSH><MSH.1>|</MSH.1><MSH.2>~</MSH.2>"
    "<MSH.4>Tolvane</MSH.4><MSH.7>12/5/2005 3:04:05 PM</MSH.7><MSH.9>REFI12</MSH.9>"
    "<MSH.10>0123456789</MSH.10><MSH.11>P</MSH.11><MSH.12>2.4</MSH.12></MSH><PID><PID.5>Wendo "
    "Brask</PID.5><PID.8>Male</PID.8><PID.3>M123456789</PID.3><PID.13>886-27183940</PID.13></PID>"
    "<OBX><OBX.5>headache, gastralgia, etc.</OBX.5></OBX><AL1><AL1.1>1</AL1.1><AL1.2>DA</AL1.2>"
    "<AL1.3>Hypersensitivity to penicillin</AL1.3><AL1.4>Severe</AL1.4></AL1></REF_I12></HL7XML>\r\n";

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One phase: the load, and the CPU the server spent on it (the process's CPU
// time less the generator's, which runs on this thread), per connection.
struct Phase {
    LoadResult load;
    double serverMicrosPerConnection = 0;
};

Phase measure(std::uint16_t port, int clients, std::chrono::milliseconds time, std::size_t bytes) {
    const double process = processCpuSeconds();
    const double generator = threadCpuSeconds();
    Phase p;
    p.load = runLoad(port, clients, time, bytes);
    const double server = (processCpuSeconds() - process) - (threadCpuSeconds() - generator);
    if (!p.load.latenciesMs.empty()) p.serverMicrosPerConnection = server * 1e6 / double(p.load.latenciesMs.size());
    return p;
}

struct Totals {
    LoadResult all;
    double serverMicros = 0;
    std::size_t phases = 0;
    void add(const Phase& p) {
        serverMicros += p.serverMicrosPerConnection;
        ++phases;
        const LoadResult& r = p.load;
        all.completed += r.completed;
        all.failed += r.failed;
        all.seconds += r.seconds;
        all.busyMs += r.busyMs;
        all.stalledAtEnd += r.stalledAtEnd;
        all.generatorCpu += r.generatorCpu * r.seconds;  // divided by the seconds when printed
        all.latenciesMs.insert(all.latenciesMs.end(), r.latenciesMs.begin(), r.latenciesMs.end());
    }
};

void print(const char* name, const LoadResult& r, double serverMicros) {
    // Connections slower than 100 ms waited for a retransmitted SYN: the
    // listen queue (backlog) was full when they knocked.
    const auto slow = std::count_if(r.latenciesMs.begin(), r.latenciesMs.end(), [](double ms) { return ms > 100; });
    std::printf(
        "  %-15s %7.0f conn/s  p50 %5.3f ms  p99 %6.3f ms  max %8.3f ms  served %4.1f clients"
        "  stalled %llu  >100ms %ld  failed %llu  generator CPU %3.0f%%  server CPU %4.1f us/conn\n",
        name, r.rate(), r.percentileMs(50), r.percentileMs(99), r.percentileMs(100), r.servedClients(),
        static_cast<unsigned long long>(r.stalledAtEnd), long(slow), static_cast<unsigned long long>(r.failed),
        100 * r.generatorCpu, serverMicros);
    std::fflush(stdout);
}

void printBurst(const char* name, const BurstResult& r, int clients) {
    std::printf(
        "  %-15s %5d clients at once: served %5zu  still waiting %5zu  failed %4zu  last served after %8.1f ms\n", name,
        clients, r.served, r.waiting, r.failed, r.lastServedMs);
    std::fflush(stdout);
}

int intArg(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::puts(
                "usage: record_bench [--clients 50] [--seconds 3] [--rounds 3] [--backlog N]"
                " [--only bare|service]\n"
                "       record_bench --burst 1000 [--bound 10] [--rounds 3] [--backlog N]");
            return 0;
        }
    const int clients = intArg(argc, argv, "--clients", 50);
    const int seconds = intArg(argc, argv, "--seconds", 3);
    const int rounds = intArg(argc, argv, "--rounds", 3);
    const int backlog = intArg(argc, argv, "--backlog", tolvane::RecordService::maxBacklog());
    const int burst = intArg(argc, argv, "--burst", 0);
    const int boundSeconds = intArg(argc, argv, "--bound", 10);
    // --only bare / --only service: run one side alone (for profiling).
    std::string only;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    alarm(unsigned(rounds * (burst ? boundSeconds : seconds) * 2 + 60));  // never runs away

    const std::string wire = kView + "\r\n";
    // Both servers serve the same bytes with the same backlog, on free ports.
    tolvane::RecordService service;
    tolvane::RecordService::Options options;
    options.port = 0;
    options.backlog = backlog;
    service.activate(options);
    service.publish(kView);
    BareServer bare(wire, backlog);

    if (burst) {
        std::printf("record_bench: bursts of %d clients on loopback, bound %d s, %d rounds, backlog %d\n", burst,
                    boundSeconds, rounds, backlog);
        std::size_t waiting[2] = {0, 0};
        for (int r = 1; r <= rounds; ++r) {
            std::printf("round %d\n", r);
            for (int k = 0; k < 2; ++k) {
                const bool bareTurn = (k == 0) == (r % 2 == 1);
                const BurstResult res = runBurst(bareTurn ? bare.port() : service.port(), burst,
                                                 std::chrono::seconds(boundSeconds), wire.size());
                printBurst(bareTurn ? "bare epoll" : "record service", res, burst);
                waiting[bareTurn ? 0 : 1] += res.waiting;
            }
        }
        std::printf("still waiting, all rounds: bare epoll %zu, record service %zu   target 0: %s\n", waiting[0],
                    waiting[1], waiting[1] == 0 ? "met" : "NOT met");
        return 0;
    }
    std::printf("record_bench: %d clients on loopback, %d s per phase, %d rounds, backlog %d, %zu-byte record\n",
                clients, seconds, rounds, backlog, wire.size());
    std::printf("  (%u CPUs online)\n", std::thread::hardware_concurrency());

    // Warm-up: both paths once, not counted.
    runLoad(bare.port(), clients, 300ms, wire.size());
    runLoad(service.port(), clients, 300ms, wire.size());

    Totals ours, theirs;
    const auto phase = std::chrono::milliseconds(seconds * 1000);
    for (int r = 1; r <= rounds; ++r) {
        std::printf("round %d\n", r);
        // Alternate the order so neither side always runs first.
        for (int k = 0; k < 2; ++k) {
            const bool bareTurn = (k == 0) == (r % 2 == 1);
            if (!only.empty() && only != (bareTurn ? "bare" : "service")) continue;
            const Phase res = measure(bareTurn ? bare.port() : service.port(), clients, phase, wire.size());
            print(bareTurn ? "bare epoll" : "record service", res.load, res.serverMicrosPerConnection);
            (bareTurn ? theirs : ours).add(res);
        }
    }
    std::printf("all rounds\n");
    for (Totals* t : {&theirs, &ours}) t->all.generatorCpu /= t->all.seconds;
    print("bare epoll", theirs.all, theirs.serverMicros / double(theirs.phases));
    print("record service", ours.all, ours.serverMicros / double(ours.phases));
    const double ratio = theirs.all.rate() > 0 ? ours.all.rate() / theirs.all.rate() : 0;
    const double p99 = ours.all.percentileMs(99);
    std::printf("ratio (record service / bare): %.2f   target >= 0.80: %s\n", ratio, ratio >= 0.8 ? "met" : "NOT met");
    std::printf("record service p99: %.3f ms   target <= 2 ms: %s\n", p99, p99 <= 2.0 ? "met" : "NOT met");
    std::printf(
        "served: clients taking part on average (Little's law); stalled: clients waiting for a\n"
        "SYN retransmission when a phase ended (summed over phases). A backlog below the number\n"
        "of clients leaves clients outside, so p50/p99 then describe only those served.\n"
        "generator CPU near 100%%: the load generator, not the server, sets the rate; then the\n"
        "server CPU per connection compares the two servers' cost.\n");
    return 0;
}
