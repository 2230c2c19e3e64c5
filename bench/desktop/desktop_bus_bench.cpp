// SPDX-License-Identifier: GPL-3.0-or-later
// Round trip of one text over the window-message layer on the session bus
// (CopyData to a window of another program, which answers with a CopyData
// back, until that is delivered) against bare QtDBus calls in the same run:
//   bare call:      one method call and its reply
//   bare ping-pong: a call whose handler calls the caller back, the same
//                   exchange without the window layer
// A text round trip is two calls (the CopyData and the one its handler sends
// back), so the bare ping-pong, not the single bare call, is its floor.
// The benchmark starts its own private bus and runs itself as the peer.

#include "desktop/dbus/session_bus_window_system.h"
#include "tests/support/private_session_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

using namespace tolvane::desktop;

namespace {

const QString kBareName = QStringLiteral("org.tolvane.Bench.Bare");
const QString kBareBackName = QStringLiteral("org.tolvane.Bench.BareBack");
const QString kPath = QStringLiteral("/bench");
const QString kInterface = QStringLiteral("org.tolvane.Bench");

// Answers Echo(i) -> i; PingBack(i) calls Pong(i) on the caller's side first.
class BareObject : public QDBusVirtualObject {
public:
    explicit BareObject(QDBusConnection connection) : connection_(connection) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() == QLatin1String("PingBack")) {
            auto back = QDBusMessage::createMethodCall(kBareBackName, kPath, kInterface, QStringLiteral("Pong"));
            back.setArguments(message.arguments());
            connection_.call(back);
        } else if (message.member() == QLatin1String("Pong")) {
            ++pongs;
        }
        connection_.send(message.createReply(message.arguments()));
        return true;
    }
    int pongs = 0;

private:
    QDBusConnection connection_;
};

int RunPeer(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SessionBusWindowSystem windows;
    const HWND self = windows.ApplicationWindow();
    windows.InstallHook([&](TMessage& m) {
        if (m.Msg != WM_COPYDATA) return false;
        static const char pong[] = "PONG";
        COPYDATASTRUCT out{0, sizeof pong, pong};
        windows.SendMessageA(m.WParam, WM_COPYDATA, self, reinterpret_cast<LPARAM>(&out));
        m.Result = 1;
        return true;
    });
    QDBusConnection bare = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bare"));
    BareObject object(bare);
    if (!bare.registerService(kBareName) || !bare.registerVirtualObject(kPath, &object)) return 1;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    std::printf("READY %08X\n", self);
    std::fflush(stdout);
    return app.exec();
}

struct Bench {
    SessionBusWindowSystem* windows = nullptr;
    HWND peer = 0;
    int pongsSeen = 0;
    QDBusConnection* bare = nullptr;
    BareObject* back = nullptr;
};
Bench bench;

void WaitFor(QDBusPendingCallWatcher& watcher) {
    if (watcher.isFinished()) return;
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!watcher.isFinished()) loop.exec();
}

void BM_BareCall(benchmark::State& state) {
    auto call = QDBusMessage::createMethodCall(kBareName, kPath, kInterface, QStringLiteral("Echo"));
    call << qint32(7);
    for (auto _ : state) {
        const auto reply = bench.bare->call(call);
        if (reply.type() != QDBusMessage::ReplyMessage) state.SkipWithError("bare call failed");
    }
}

void BM_BarePingPong(benchmark::State& state) {
    auto call = QDBusMessage::createMethodCall(kBareName, kPath, kInterface, QStringLiteral("PingBack"));
    call << qint32(7);
    for (auto _ : state) {
        const int before = bench.back->pongs;
        QDBusPendingCallWatcher watcher(bench.bare->asyncCall(call));
        WaitFor(watcher);
        if (watcher.isError() || bench.back->pongs != before + 1) state.SkipWithError("ping-pong failed");
    }
}

void BM_CopyDataRoundTrip(benchmark::State& state) {
    static const char ping[] = "PING";
    COPYDATASTRUCT cds{0, sizeof ping, ping};
    for (auto _ : state) {
        const int before = bench.pongsSeen;
        const LRESULT result = bench.windows->SendMessageA(bench.peer, WM_COPYDATA, bench.windows->ApplicationWindow(),
                                                           reinterpret_cast<LPARAM>(&cds));
        if (result != 1 || bench.pongsSeen != before + 1) state.SkipWithError("text round trip failed");
    }
}

BENCHMARK(BM_BareCall)->UseRealTime();
BENCHMARK(BM_BarePingPong)->UseRealTime();
BENCHMARK(BM_CopyDataRoundTrip)->UseRealTime();

// Keeps each benchmark's time per iteration for the summary: the median of
// the repetitions when there are several, else the single run.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.iterations <= 0 || run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            if (!median && medians.count(name)) continue;
            if (median) medians.insert(name);
            perIteration[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    std::map<std::string, double> perIteration;
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--peer") return RunPeer(argc, argv);

    tolvane::testing::PrivateSessionBus bus;
    QCoreApplication app(argc, argv);
    // The machine is often busy: by default compare medians of repetitions
    // run in shuffled order, so that load hits all three alike. Flags given
    // on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, interleave});
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());

    SessionBusWindowSystem windows;
    windows.InstallHook([](TMessage& m) {
        if (m.Msg != WM_COPYDATA) return false;
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(m.LParam);
        if (std::string(static_cast<const char*>(cds->lpData), cds->cbData) == std::string("PONG", 5))
            ++bench.pongsSeen;
        m.Result = 1;
        return true;
    });
    QDBusConnection bare = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bare"));
    BareObject back(bare);
    bare.registerService(kBareBackName);
    bare.registerVirtualObject(kPath, &back);

    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer")});
    if (!peer.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the peer did not start\n");
        return 1;
    }
    const QByteArray line = peer.readLine().trimmed();
    bench = Bench{&windows, line.mid(6).toUInt(nullptr, 16), 0, &bare, &back};

    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& t = reporter.perIteration;
    if (t.count("BM_BareCall/real_time") && t.count("BM_BarePingPong/real_time") &&
        t.count("BM_CopyDataRoundTrip/real_time")) {
        const double bareCall = t.at("BM_BareCall/real_time");
        const double pingPong = t.at("BM_BarePingPong/real_time");
        const double text = t.at("BM_CopyDataRoundTrip/real_time");
        std::printf("\nbare QtDBus call round trip: %.1f us\n", bareCall * 1e6);
        std::printf("bare QtDBus ping-pong:       %.1f us\n", pingPong * 1e6);
        std::printf("text round trip (CopyData):  %.1f us\n", text * 1e6);
        std::printf("ratio to the bare call:      %.2fx (target <= 1.5x)\n", text / bareCall);
        std::printf("ratio to the bare ping-pong: %.2fx\n", text / pingPong);
    }
    peer.closeWriteChannel();
    if (!peer.waitForFinished(5000)) peer.kill();
    return 0;
}
