// SPDX-License-Identifier: GPL-3.0-or-later
// Record service benchmark: the same load against the record service (allow
// list checked, audit file on) and against a bare accept-write-close epoll
// server, abrupt and graceful, in one run, on loopback; prints connections
// per second, p50/p99 latency, the ratio of the rates and of the server CPU
// per connection. With --tls: the record service over TLS beside a bare TLS
// server, full handshakes.
// With --burst N: N clients connect at once and only read; prints how many
// were served and how many still wait when the bound runs out. Bounded:
// every phase runs for a fixed time.
//
//   build/bin/record_bench [--clients 50] [--seconds 3] [--rounds 3] [--backlog N]
//   build/bin/record_bench --burst 1000 [--bound 10] [--rounds 3] [--backlog N]
//   build/bin/record_bench --tls [--clients 8] [--seconds 3] [--rounds 3]
//   build/bin/record_bench --tls --burst 1000 [--bound 10]
//   (--tls --burst: the service's resident memory before a burst of TLS
//   clients, at its height, and each second after it, up to the bound)
//   --no-audit: the service without the audit trail and the allow list.
//
// The backlog is the service's own (the system's maximum) unless given.
#include "audit/audit_trail.h"
#include "bench/record/bare_server.h"
#include "bench/record/burst.h"
#include "bench/record/load_generator.h"
#include "bench/record/tls_bench.h"
#include "record/record_service.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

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

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

// The record service over TLS alone, on a free port.
void activateTls(tolvane::RecordService& service, const tolvane::bench::TestCertificate& certificate, int backlog) {
    tolvane::RecordService::Options options;
    options.port = 0;
    options.backlog = backlog;
    options.plain = false;
    options.tls.emplace();
    options.tls->certificateFile = certificate.certificateFile();
    options.tls->keyFile = certificate.keyFile();
    service.activate(options);
    service.publish(kView);
}

// The record service over TLS beside the bare TLS server, alternating.
int runTls(const std::string& wire, int clients, int seconds, int rounds, int backlog) {
    const tolvane::bench::TestCertificate certificate;
    tolvane::RecordService service;
    activateTls(service, certificate, backlog);
    tolvane::bench::BareTlsServer bare(wire, certificate, backlog, clients);
    std::printf("record_bench --tls: %d clients (threads, full handshakes) on loopback, %d s per phase, %d rounds\n",
                clients, seconds, rounds);
    double rate[2] = {0, 0};
    std::uint64_t failed[2] = {0, 0};
    for (int r = 1; r <= rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool bareTurn = (k == 0) == (r % 2 == 1);
            const auto res = tolvane::bench::runTlsLoad(bareTurn ? bare.port() : service.tlsPort(), clients,
                                                        std::chrono::seconds(seconds), wire.size());
            std::printf("  %-18s %7.0f conn/s  failed %llu\n", bareTurn ? "bare TLS" : "record service TLS", res.rate(),
                        static_cast<unsigned long long>(res.failed));
            std::fflush(stdout);
            rate[bareTurn ? 0 : 1] += res.rate() / rounds;
            failed[bareTurn ? 0 : 1] += res.failed;
        }
    }
    std::printf("all rounds: bare TLS %.0f conn/s, record service TLS %.0f conn/s, ratio %.2f (failed %llu / %llu)\n",
                rate[0], rate[1], rate[0] > 0 ? rate[1] / rate[0] : 0, static_cast<unsigned long long>(failed[0]),
                static_cast<unsigned long long>(failed[1]));
    return 0;
}

// VmRSS of this process in KiB.
long residentKiB() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    if (f) std::fclose(f);
    return kib;
}

// The burst's clients in a process of their own: this program again.
int runTlsBurst(const std::string& wire, int clients, int boundSeconds) {
    const tolvane::bench::TestCertificate certificate;
    tolvane::RecordService service;
    activateTls(service, certificate, tolvane::RecordService::maxBacklog());
    // Warm: the first handshakes load what the library keeps for good.
    tolvane::bench::runTlsLoad(service.tlsPort(), 4, 500ms, wire.size());
    std::this_thread::sleep_for(2s);
    const long before = residentKiB();
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    const std::string command =
        std::string(self) + " --tls-burst-clients " + std::to_string(service.tlsPort()) + " " + std::to_string(clients);
    long peak = before;
    std::thread sampler;
    std::atomic<bool> done{false};
    sampler = std::thread([&] {
        while (!done) {
            peak = std::max(peak, residentKiB());
            std::this_thread::sleep_for(20ms);
        }
    });
    const int status = std::system(command.c_str());
    done = true;
    sampler.join();
    std::printf("record_bench --tls --burst %d: clients %s\n", clients, status == 0 ? "all served" : "NOT all served");
    std::printf("  resident before %.1f MB, at the height %.1f MB\n", before / 1024.0, peak / 1024.0);
    long last = residentKiB();
    std::printf("  after the burst: %.1f MB", last / 1024.0);
    for (int s = 1; s <= boundSeconds; ++s) {
        std::this_thread::sleep_for(1s);
        last = residentKiB();
        std::printf(", %d s %.1f MB", s, last / 1024.0);
    }
    const double grown = (last - before) / 1024.0;
    std::printf("\n  after %d s: %+.1f MB against before   target within 10 MB: %s\n", boundSeconds, grown,
                status == 0 && grown <= 10.0 ? "met" : "NOT met");
    return 0;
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
                " [--only bare|graceful|service] [--no-audit]\n"
                "       record_bench --burst 1000 [--bound 10] [--rounds 3] [--backlog N]\n"
                "       record_bench --tls [--clients 8] [--seconds 3] [--rounds 3]\n"
                "       record_bench --tls --burst 1000 [--bound 10]");
            return 0;
        }
    if (argc == 4 && std::strcmp(argv[1], "--tls-burst-clients") == 0) {
        const int clients = std::atoi(argv[3]);
        const auto served =
            tolvane::bench::runTlsBurstClients(std::uint16_t(std::atoi(argv[2])), clients, kView.size() + 2);
        return served == std::uint64_t(clients) ? 0 : 1;
    }
    const bool tls = flag(argc, argv, "--tls");
    const int clients = intArg(argc, argv, "--clients", tls ? 8 : 50);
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
    if (tls && burst) return runTlsBurst(wire, burst, boundSeconds);
    if (tls) return runTls(wire, clients, seconds, rounds, backlog);

    // The service as a narrowed installation runs it: every peer checked
    // against the allow list, every fetch in the audit file.
    const bool audited = !flag(argc, argv, "--no-audit");
    char auditDir[] = "/tmp/record-bench-audit-XXXXXX";
    std::unique_ptr<tolvane::audit::AuditTrail> trail;
    if (audited && ::mkdtemp(auditDir)) {
        tolvane::audit::AuditTrail::Options o;
        o.filePath = std::string(auditDir) + "/audit.log";
        o.systemLog = false;
        trail = std::make_unique<tolvane::audit::AuditTrail>(std::move(o));
    }
    // The servers serve the same bytes with the same backlog, on free ports.
    tolvane::RecordService service;
    tolvane::RecordService::Options options;
    options.port = 0;
    options.backlog = backlog;
    if (audited) {
        options.allow.emplace(std::vector{*tolvane::parseIpNetwork("10.0.0.0/8"), *tolvane::parseIpNetwork("::1"),
                                          *tolvane::parseIpNetwork("127.0.0.0/8")});
        options.audit = trail.get();
    }
    service.activate(options);
    service.publish(kView, "M123456789");
    BareServer bare(wire, backlog);
    BareServer graceful(wire, backlog, true);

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
    std::printf("  record service: %s\n", audited ? "allow list checked, audit file on" : "no allow list, no audit");
    std::printf("  (%u CPUs online)\n", std::thread::hardware_concurrency());

    // Warm-up: every path once, not counted.
    runLoad(bare.port(), clients, 300ms, wire.size());
    runLoad(graceful.port(), clients, 300ms, wire.size());
    runLoad(service.port(), clients, 300ms, wire.size());

    struct Side {
        const char* name;
        const char* only;
        std::uint16_t port;
        Totals totals;
    };
    Side sides[3] = {{"bare epoll", "bare", bare.port(), {}},
                     {"bare graceful", "graceful", graceful.port(), {}},
                     {"record service", "service", service.port(), {}}};
    const auto phase = std::chrono::milliseconds(seconds * 1000);
    for (int r = 1; r <= rounds; ++r) {
        std::printf("round %d\n", r);
        // Rotate the order so no side always runs first.
        for (int k = 0; k < 3; ++k) {
            Side& side = sides[(k + r) % 3];
            if (!only.empty() && only != side.only) continue;
            const Phase res = measure(side.port, clients, phase, wire.size());
            print(side.name, res.load, res.serverMicrosPerConnection);
            side.totals.add(res);
        }
    }
    std::printf("all rounds\n");
    for (Side& side : sides) {
        if (side.totals.phases == 0) continue;
        side.totals.all.generatorCpu /= side.totals.all.seconds;
        print(side.name, side.totals.all, side.totals.serverMicros / double(side.totals.phases));
    }
    const Totals& theirs = sides[0].totals;
    const Totals& fair = sides[1].totals;
    const Totals& ours = sides[2].totals;
    const double ratio = theirs.all.rate() > 0 ? ours.all.rate() / theirs.all.rate() : 0;
    const double p99 = ours.all.percentileMs(99);
    const double bareP99 = theirs.all.percentileMs(99);
    const double cpuOurs = ours.phases ? ours.serverMicros / double(ours.phases) : 0;
    const double cpuFair = fair.phases ? fair.serverMicros / double(fair.phases) : 0;
    const double cpuRatio = cpuFair > 0 ? cpuOurs / cpuFair : 0;
    std::printf("ratio (record service / bare epoll): %.2f   target >= 1.00: %s\n", ratio,
                ratio >= 1.0 ? "met" : "NOT met");
    std::printf("server CPU per connection (record service / bare graceful): %.2f   target <= 1.10: %s\n", cpuRatio,
                cpuRatio > 0 && cpuRatio <= 1.1 ? "met" : "NOT met");
    std::printf("record service p99: %.3f ms, bare epoll's %.3f ms   target <= 1.10 x: %s\n", p99, bareP99,
                bareP99 > 0 && p99 <= 1.1 * bareP99 ? "met" : "NOT met");
    std::printf(
        "served: clients taking part on average (Little's law); stalled: clients waiting for a\n"
        "SYN retransmission when a phase ended (summed over phases). A backlog below the number\n"
        "of clients leaves clients outside, so p50/p99 then describe only those served.\n"
        "generator CPU near 100%%: the load generator, not the server, sets the rate; then the\n"
        "server CPU per connection compares the two servers' cost.\n");
    return 0;
}
