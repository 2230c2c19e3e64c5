// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in's own time in real calls, beside the far end's, against sipp
// on 127.0.0.1 that rings and answers: first at once (its 180 and 200 OK
// back to back), then after ringing 50 ms. A UDP relay between the two
// stamps every SIP datagram as it passes (the wire); a thread reading the
// stand-in's standard output through a FIFO stamps each line as it comes.
// The stand-in runs alone on CPU 0, everything else on the other CPUs.
//   CALL -> INVITE:       from the stand-in printing "<< CALL echo123" to
//                         its INVITE reaching the wire;
//   200 OK -> INPROGRESS: from sipp's 200 OK reaching the wire to the
//                         stand-in printing ">> CALL n STATUS INPROGRESS";
//   far end:              from the INVITE to sipp's 200 OK, on the wire;
//   CALL -> INPROGRESS:   the whole, seen by the stand-in.
// The stand-in's CPU time over the calls is printed too: unlike the times
// above it does not grow with the machine's load.
// Then the stand-in idle, registered (with a sipp registrar), no call: its
// CPU time and context switches (all threads) over a stretch of time.
//
//   build/bin/sip_call_bench [calls, default 20] [idle seconds, default 20]

#include "desktop/dbus/session_bus_window_system.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/process_until.h"
#include "tests/support/sipp_process.h"
#include "tools/skype-standin/copy_data_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Waits sleep in the event loop: spinning would take a core from the
// stand-in and delay the window's answers to it.
using tolvane::testing::ProcessUntil;
using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[static_cast<std::size_t>(p * (values.size() - 1) + 0.5)];
}

double Micros(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// Datagrams between the stand-in and sipp pass here and are stamped.
class Relay {
public:
    struct Datagram {
        Clock::time_point at;
        bool fromStandin;
        std::string firstLine;
    };

    bool Start(int sippPort) {
        front_ = Bind();
        back_ = Bind();
        if (front_ < 0 || back_ < 0) return false;
        sockaddr_in sipp{};
        sipp.sin_family = AF_INET;
        sipp.sin_port = htons(static_cast<uint16_t>(sippPort));
        sipp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(back_, reinterpret_cast<sockaddr*>(&sipp), sizeof sipp) != 0) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    ~Relay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (front_ >= 0) close(front_);
        if (back_ >= 0) close(back_);
    }
    int Port() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(front_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    std::vector<Datagram> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    static int Bind() {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
        return fd;
    }
    void Run() {
        pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
        sockaddr_in standin{};
        socklen_t standinLength = 0;
        char buffer[65536];
        while (!stop_) {
            if (poll(fds, 2, 100) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n =
                    recvfrom(front_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                const auto at = Clock::now();
                if (n > 0) {
                    standin = from;
                    standinLength = length;
                    send(back_, buffer, static_cast<std::size_t>(n), 0);
                    Note(at, true, buffer, n);
                }
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = recv(back_, buffer, sizeof buffer, 0);
                const auto at = Clock::now();
                if (n > 0 && standinLength > 0) {
                    sendto(front_, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&standin),
                           standinLength);
                    Note(at, false, buffer, n);
                }
            }
        }
    }
    void Note(Clock::time_point at, bool fromStandin, const char* data, ssize_t n) {
        const std::string text(data, static_cast<std::size_t>(n));
        std::lock_guard lock(mutex_);
        seen_.push_back({at, fromStandin, text.substr(0, text.find('\r'))});
    }

    int front_ = -1;
    int back_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Datagram> seen_;
};

// The stand-in as its own program, attached from here over the bus.
class StandinSide {
public:
    struct Line {
        std::string text;
        Clock::time_point at;
    };

    bool Start(const QStringList& arguments, const std::string& ready) {
        windows_ = std::make_unique<tolvane::desktop::SessionBusWindowSystem>();
        const auto discover = windows_->RegisterWindowMessageA("SkypeControlAPIDiscover");
        const auto attach = windows_->RegisterWindowMessageA("SkypeControlAPIAttach");
        windows_->InstallHook([this, attach](tolvane::desktop::TMessage& m) {
            if (m.Msg == attach) {
                if (m.LParam == 0) api_ = m.WParam;
                m.Result = 1;
                return true;
            }
            if (m.Msg == tolvane::desktop::WM_COPYDATA && m.LParam != 0) {
                texts_.push_back(tolvane::phone::ReadCopyDataText(
                    *reinterpret_cast<const tolvane::desktop::COPYDATASTRUCT*>(m.LParam)));
                m.Result = 1;
                return true;
            }
            return false;
        });
        const QString fifo = dir_.filePath(QStringLiteral("out"));
        if (mkfifo(fifo.toLocal8Bit().constData(), 0600) != 0) return false;
        reader_ = std::thread([this, path = fifo.toStdString()] { ReadLines(path); });
        process_.setStandardOutputFile(fifo);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(STANDIN_PROGRAM), arguments);
        if (!ProcessUntil([&] { return Printed(ready) || Printed("# SIP calls stopped"); }, 30000)) return false;
        windows_->SendMessageA(tolvane::desktop::HWND_BROADCAST, discover, windows_->ApplicationWindow(), 0);
        return ProcessUntil([&] { return api_ != 0; }) && Printed(ready);
    }
    ~StandinSide() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
        if (reader_.joinable()) reader_.join();
    }

    qint64 Pid() const { return process_.processId(); }
    void Send(const std::string& text) {
        const tolvane::phone::CopyDataFrame frame(text);
        windows_->SendMessageA(api_, tolvane::desktop::WM_COPYDATA, windows_->ApplicationWindow(), frame.LParam());
    }
    bool Got(const std::string& text) const { return std::find(texts_.begin(), texts_.end(), text) != texts_.end(); }
    // When the line was printed for the `nth` time, waiting for it (bounded).
    std::optional<Clock::time_point> LineAt(const std::string& text, int nth = 1) {
        std::optional<Clock::time_point> at;
        ProcessUntil([&] {
            std::lock_guard lock(mutex_);
            int seen = 0;
            for (const auto& line : lines_)
                if (line.text == text && ++seen == nth) return at = line.at, true;
            return false;
        });
        return at;
    }
    bool Printed(const std::string& part) {
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text.find(part) == 0; });
    }

private:
    // Stamps each line the moment it can be read.
    void ReadLines(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return;
        std::string pending;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            const auto now = Clock::now();
            pending.append(buffer, static_cast<std::size_t>(n));
            std::lock_guard lock(mutex_);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                lines_.push_back({pending.substr(0, end), now});
        }
        close(fd);
    }

    std::unique_ptr<tolvane::desktop::SessionBusWindowSystem> windows_;
    QProcess process_;
    tolvane::desktop::HWND api_ = 0;
    std::vector<std::string> texts_;
    QTemporaryDir dir_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<Line> lines_;  // its standard output, guarded by mutex_
};

// The stand-in gets CPU 0 to itself; everything else here (the far end, the
// bus, the relay and the thread stamping its output) runs on the others.
// Otherwise the kernel tends to wake a stamping thread on the CPU of the
// stand-in that woke it, where it waits behind the very work it measures.
bool Pinned() {
    static const bool pinned = std::thread::hardware_concurrency() >= 2;
    return pinned;
}
void KeepOffCpuZero() {
    if (!Pinned()) return;
    cpu_set_t others;
    CPU_ZERO(&others);
    for (unsigned cpu = 1; cpu < std::thread::hardware_concurrency(); ++cpu) CPU_SET(cpu, &others);
    sched_setaffinity(0, sizeof others, &others);
}
void PinToCpuZero(qint64 pid) {
    if (!Pinned()) return;
    cpu_set_t zero;
    CPU_ZERO(&zero);
    CPU_SET(0, &zero);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sched_setaffinity(task.toInt(), sizeof zero, &zero);
}

void Report(const char* what, const std::vector<double>& values) {
    std::printf("%-34s median %8.0f   p10 %8.0f   p90 %8.0f\n", what, Percentile(values, 0.5), Percentile(values, 0.1),
                Percentile(values, 0.9));
}

// CPU time (clock ticks) and context switches of every thread of `pid`.
struct Usage {
    long long ticks = 0;
    long long switches = 0;
    long long voluntary = 0;
};
Usage UsageOf(qint64 pid) {
    Usage usage;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13) usage.ticks = fields[11].toLongLong() + fields[12].toLongLong();
    }
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:")) {
                const long long n = line.mid(24).trimmed().toLongLong();
                usage.voluntary += n;
                usage.switches += n;
            } else if (line.startsWith("nonvoluntary_ctxt_switches:")) {
                usage.switches += line.mid(27).trimmed().toLongLong();
            }
        }
    }
    return usage;
}

// `farEnd`: sipp's arguments naming its scenario.
int Calls(int calls, const char* heading, const QStringList& farEndScenario) {
    tolvane::testing::SippProcess sipp;
    if (!sipp.Start(farEndScenario, {}, calls)) {
        std::fprintf(stderr, "sip_call_bench: cannot start sipp\n");
        return 1;
    }
    Relay relay;
    if (!relay.Start(sipp.Port())) {
        std::fprintf(stderr, "sip_call_bench: cannot start the relay\n");
        return 1;
    }
    QTemporaryDir audio;
    StandinSide standin;
    if (!standin.Start({QStringLiteral("--sip-domain"), QStringLiteral("127.0.0.1:%1").arg(relay.Port()),
                        QStringLiteral("--audio-sink"), audio.filePath(QStringLiteral("heard.wav"))},
                       "# SIP calls through liblinphone")) {
        std::fprintf(stderr, "sip_call_bench: the stand-in did not get ready\n");
        return 1;
    }
    PinToCpuZero(standin.Pid());
    std::vector<double> toInvite, toInProgress, farEnd, whole;
    std::size_t seenBefore = 0;
    const Usage before = UsageOf(standin.Pid());
    for (int n = 1; n <= calls; ++n) {
        const std::string status = "CALL " + std::to_string(n) + " STATUS ";
        standin.Send("CALL echo123");
        if (!ProcessUntil([&] { return standin.Got(status + "INPROGRESS"); })) {
            std::fprintf(stderr, "sip_call_bench: call %d was not answered\n%s", n, sipp.Errors().c_str());
            return 1;
        }
        const auto called = standin.LineAt("<< CALL echo123", n);
        const auto inProgress = standin.LineAt(">> " + status + "INPROGRESS");
        const auto seen = relay.Seen();
        std::optional<Clock::time_point> invite, ok;
        for (std::size_t i = seenBefore; i < seen.size(); ++i) {
            if (!invite && seen[i].fromStandin && seen[i].firstLine.starts_with("INVITE ")) invite = seen[i].at;
            if (invite && !ok && !seen[i].fromStandin && seen[i].firstLine.starts_with("SIP/2.0 200")) ok = seen[i].at;
        }
        seenBefore = seen.size();
        if (!called || !inProgress || !invite || !ok) {
            std::fprintf(stderr, "sip_call_bench: call %d: a stamp is missing\n", n);
            return 1;
        }
        toInvite.push_back(Micros(*called, *invite));
        farEnd.push_back(Micros(*invite, *ok));
        toInProgress.push_back(Micros(*ok, *inProgress));
        whole.push_back(Micros(*called, *inProgress));
        standin.Send("SET CALL " + std::to_string(n) + " STATUS FINISHED");
        if (!ProcessUntil([&] { return standin.Got(status + "FINISHED"); })) {
            std::fprintf(stderr, "sip_call_bench: call %d did not end\n", n);
            return 1;
        }
    }
    const Usage after = UsageOf(standin.Pid());
    std::printf("%s: %d calls, microseconds\n", heading, calls);
    Report("stand-in: CALL -> INVITE on the wire", toInvite);
    Report("stand-in: 200 OK -> INPROGRESS", toInProgress);
    Report("far end (sipp): INVITE -> 200 OK", farEnd);
    Report("CALL -> INPROGRESS, whole", whole);
    std::vector<double> added;
    for (std::size_t i = 0; i < toInvite.size(); ++i) added.push_back(toInvite[i] + toInProgress[i]);
    Report("stand-in's own time, both parts", added);
    // What the machine's load cannot stretch: the CPU the stand-in spent.
    std::printf("stand-in CPU per call (all threads, media included): %.1f ms\n",
                double(after.ticks - before.ticks) * 1000 / double(sysconf(_SC_CLK_TCK)) / calls);
    return 0;
}

int Idle(int seconds) {
    tolvane::testing::SippProcess registrar;
    if (!registrar.Start({QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uas_register.xml")})) {
        std::fprintf(stderr, "sip_call_bench: cannot start the sipp registrar\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString account = dir.filePath(QStringLiteral("account"));
    QFile file(account);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QStringLiteral("<sip:bench@%1>;auth_pass=unused\n").arg(registrar.Address()).toUtf8());
    file.close();
    StandinSide standin;
    if (!standin.Start({QStringLiteral("--sip-domain"), registrar.Address(), QStringLiteral("--sip-account-file"),
                        account, QStringLiteral("--audio-sink"), dir.filePath(QStringLiteral("heard.wav"))},
                       "# SIP calls through liblinphone") ||
        !ProcessUntil([&] { return standin.Printed("# SIP registered as "); })) {
        std::fprintf(stderr, "sip_call_bench: the stand-in did not register\n");
        return 1;
    }
    // Settled first: the registration's own work is not idling.
    ProcessUntil([] { return false; }, 2000);
    const Usage before = UsageOf(standin.Pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Usage after = UsageOf(standin.Pid());
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = double(after.ticks - before.ticks) / double(sysconf(_SC_CLK_TCK)) / elapsed * 100;
    std::printf("idle, registered, no call, %.0f s: CPU %.2f %%, %.1f context switches/s (%.1f voluntary)\n", elapsed,
                cpu, double(after.switches - before.switches) / elapsed,
                double(after.voluntary - before.voluntary) / elapsed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    KeepOffCpuZero();  // before any thread or child starts: they inherit it
    tolvane::testing::PrivateSessionBus bus;
    QCoreApplication app(argc, argv);
    if (!Pinned()) std::printf("one CPU: the stand-in shares it with the far end and the stamping threads\n");
    // The far end answering at once, its 180 and 200 OK back to back: the
    // stand-in handles both between the 200 OK and INPROGRESS. Then as a
    // person answers, some time after ringing.
    if (const int status = Calls(calls, "far end answering at once", {QStringLiteral("-sn"), QStringLiteral("uas")}))
        return status;
    if (const int status = Calls(calls, "far end ringing 50 ms, then answering",
                                 {QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uas_answer.xml"),
                                  QStringLiteral("-d"), QStringLiteral("50")}))
        return status;
    return Idle(idleSeconds);
}
