// SPDX-License-Identifier: GPL-3.0-or-later
// CALL -> RINGING through the stand-in, beside baresip's own dial -> ringing
// with no stand-in in between, alternating in one run against one sipp far
// end on 127.0.0.1 (it rings, and each call is then cancelled).
//   stand-in: from the stand-in printing "<< CALL ..." (the command taken)
//             to it printing ">> CALL n STATUS RINGING" (about to send it),
//             its standard output read through a FIFO by a thread of its own
//             that stamps each line as it comes;
//   stand-in and bus: from sending CALL over the session bus to receiving
//             "CALL n STATUS RINGING" here, both bus hops included;
//   baresip:  from writing the dial command on baresip's control port to
//             reading its CALL_RINGING event.
// The difference of the medians is what the stand-in adds.
//
//   build/bin/sip_call_bench [calls per side, default 200]

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "baresip_messages.h"
#include "baresip_process.h"
#include "copy_data_text.h"
#include "netstring.h"
#include "private_session_bus.h"
#include "sipp_process.h"
#include "desktop/dbus/session_bus_window_system.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Until(const std::function<bool()>& done, int boundMs = 10000) {
    QDeadlineTimer bound(boundMs);
    while (!done() && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[static_cast<std::size_t>(p * (values.size() - 1))];
}

// The stand-in as its own program, attached from here over the bus.
class StandinSide {
public:
    bool Start(const QString& farEnd) {
        windows_ = std::make_unique<desktop::SessionBusWindowSystem>();
        const auto discover = windows_->RegisterWindowMessageA("SkypeControlAPIDiscover");
        const auto attach = windows_->RegisterWindowMessageA("SkypeControlAPIAttach");
        windows_->InstallHook([this, attach](desktop::TMessage& m) {
            if (m.Msg == attach) {
                if (m.LParam == 0) api_ = m.WParam;
                m.Result = 1;
                return true;
            }
            if (m.Msg == desktop::WM_COPYDATA && m.LParam != 0) {
                texts_.push_back(
                    {standin::ReadCopyDataText(*reinterpret_cast<const desktop::COPYDATASTRUCT*>(m.LParam)),
                     Clock::now()});
                m.Result = 1;
                return true;
            }
            return false;
        });
        const QString fifo = dir_.filePath(QStringLiteral("out"));
        if (mkfifo(fifo.toLocal8Bit().constData(), 0600) != 0) return false;
        reader_ = std::thread([this, path = fifo.toStdString()] { ReadLines(path); });
        process_.setStandardOutputFile(fifo);
        process_.start(QStringLiteral(STANDIN_PROGRAM), {QStringLiteral("--sip-domain"), farEnd});
        if (!Until([&] { return Printed("# SIP calls through baresip") || Printed("# SIP calls stopped"); }))
            return false;
        windows_->SendMessageA(desktop::HWND_BROADCAST, discover, windows_->ApplicationWindow(), 0);
        return Until([&] { return api_ != 0; }) && Printed("# SIP calls through baresip");
    }
    ~StandinSide() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
        if (reader_.joinable()) reader_.join();
    }

    // One call: CALL, wait for RINGING, hang up, wait for its end. The
    // stand-in's time from CALL to RINGING in microseconds, or -1.
    struct Times {
        double inside = -1;   // the stand-in's own time, microseconds
        double withBus = -1;  // seen from here
    };
    Times Call(int id) {
        const std::string call = "CALL " + std::to_string(id) + " STATUS ";
        const std::size_t from = texts_.size();
        const std::size_t fromLine = LineCount();
        const auto start = Clock::now();
        Send("CALL echo123");
        Times times;
        if (!Until([&] { return Got(call + "RINGING", from) >= 0; })) return times;
        const auto rang = texts_[Got(call + "RINGING", from)].at;
        Send("SET CALL " + std::to_string(id) + " STATUS FINISHED");
        if (!Until([&] { return Got(call + "CANCELLED", from) >= 0; })) return times;
        times.withBus = std::chrono::duration<double, std::micro>(rang - start).count();
        std::lock_guard lock(mutex_);
        const long called = Find("<< CALL echo123", fromLine);
        const long ringing = Find(">> " + call + "RINGING", fromLine);
        if (called >= 0 && ringing >= 0)
            times.inside = std::chrono::duration<double, std::micro>(lines_[ringing].at - lines_[called].at).count();
        return times;
    }

private:
    struct Line {
        std::string text;
        Clock::time_point at;
    };
    bool Printed(const std::string& part) {
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text.find(part) == 0; });
    }
    std::size_t LineCount() {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    long Find(const std::string& text, std::size_t from) const {
        for (std::size_t n = from; n < lines_.size(); ++n)
            if (lines_[n].text == text) return static_cast<long>(n);
        return -1;
    }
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
    long Got(const std::string& text, std::size_t from) const {
        for (std::size_t n = from; n < texts_.size(); ++n)
            if (texts_[n].text == text) return static_cast<long>(n);
        return -1;
    }
    void Send(const std::string& text) {
        const standin::CopyDataFrame frame(text);
        windows_->SendMessageA(api_, desktop::WM_COPYDATA, windows_->ApplicationWindow(), frame.LParam());
    }

    std::unique_ptr<desktop::SessionBusWindowSystem> windows_;
    QProcess process_;
    desktop::HWND api_ = 0;
    std::vector<Line> texts_;  // texts the stand-in sent us
    QTemporaryDir dir_;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<Line> lines_;  // its standard output, guarded by mutex_
};

// A baresip of our own, driven over its control port with no stand-in.
class BaresipSide {
public:
    bool Start() {
        standin::BaresipSetup setup;
        setup.modulePath = standin::BaresipModuleDirectory();
        setup.controlPort = standin::FreeLoopbackPort();
        setup.sipListen = "127.0.0.1:0";
        setup.netInterface = "127.0.0.1";
        std::string error;
        if (!process_.Start(setup, "<sip:bench@127.0.0.1>;regint=0", error, [](const std::string&) {})) return false;
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
            const auto now = Clock::now();
            const QByteArray bytes = socket_.readAll();
            // As the stand-in does: no delayed ACK, or baresip's next event waits for it.
            const int fd = static_cast<int>(socket_.socketDescriptor());
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
            for (const auto& payload : reader_.Feed(bytes.toStdString())) {
                const auto message = standin::DecodeBaresipMessage(payload);
                if (message.kind == standin::BaresipMessage::Kind::Event) events_.push_back({message.event.type, now});
            }
        });
        return Until([&] {
            if (socket_.state() == QAbstractSocket::ConnectedState) return true;
            if (socket_.state() == QAbstractSocket::UnconnectedState)
                socket_.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(setup.controlPort));
            socket_.waitForConnected(50);
            if (socket_.state() != QAbstractSocket::ConnectedState) return false;
            socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            return true;
        });
    }

    // One call: dial, wait for CALL_RINGING, hang up, wait for its end; the
    // time from dial to ringing in microseconds, or -1.
    double Call(const std::string& uri) {
        const std::size_t from = events_.size();
        const auto start = Clock::now();
        Command("dial", uri);
        if (!Until([&] { return Find("CALL_RINGING", from) >= 0; })) return -1;
        const auto rang = events_[Find("CALL_RINGING", from)].at;
        Command("hangup", {});
        if (!Until([&] { return Find("CALL_CLOSED", from) >= 0; })) return -1;
        return std::chrono::duration<double, std::micro>(rang - start).count();
    }

private:
    struct Event {
        std::string type;
        Clock::time_point at;
    };
    long Find(const std::string& type, std::size_t from) const {
        for (std::size_t n = from; n < events_.size(); ++n)
            if (events_[n].type == type) return static_cast<long>(n);
        return -1;
    }
    void Command(const std::string& command, const std::string& params) {
        const std::string frame =
            standin::EncodeNetstring(standin::EncodeBaresipCommand(command, params, std::to_string(++token_)));
        socket_.write(frame.data(), static_cast<qint64>(frame.size()));
        socket_.flush();
    }

    standin::BaresipProcess process_;
    QTcpSocket socket_;
    standin::NetstringReader reader_;
    std::vector<Event> events_;
    int token_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    tolvane_test::PrivateSessionBus bus;
    QCoreApplication app(argc, argv);

    test_support::SippProcess sipp;
    if (!sipp.Start({QStringLiteral("-sf"), QStringLiteral(SIPP_SCENARIOS "/uas_ring.xml")}, {}, 2 * calls)) {
        std::fprintf(stderr, "sip_call_bench: cannot start sipp\n");
        return 1;
    }
    StandinSide standin;
    BaresipSide baresip;
    if (!standin.Start(sipp.Address()) || !baresip.Start()) {
        std::fprintf(stderr, "sip_call_bench: the stand-in or baresip did not get ready\n");
        return 1;
    }
    const std::string uri = "sip:echo123@" + sipp.Address().toStdString();
    std::vector<double> inside, withBus, direct;
    for (int n = 1; n <= calls; ++n) {
        const auto a = standin.Call(n);
        const double b = baresip.Call(uri);
        if (a.inside < 0 || a.withBus < 0 || b < 0) {
            std::fprintf(stderr, "sip_call_bench: call %d did not ring and end\n", n);
            return 1;
        }
        inside.push_back(a.inside);
        withBus.push_back(a.withBus);
        direct.push_back(b);
    }
    std::printf("%d calls each, CALL/dial -> RINGING, microseconds\n", calls);
    std::printf("%-28s median %8.0f   p10 %8.0f   p90 %8.0f\n", "stand-in and bus", Median(withBus),
                Percentile(withBus, 0.1), Percentile(withBus, 0.9));
    std::printf("%-28s median %8.0f   p10 %8.0f   p90 %8.0f\n", "through the stand-in", Median(inside),
                Percentile(inside, 0.1), Percentile(inside, 0.9));
    std::printf("%-28s median %8.0f   p10 %8.0f   p90 %8.0f\n", "baresip alone", Median(direct),
                Percentile(direct, 0.1), Percentile(direct, 0.9));
    std::printf("the stand-in adds %.0f us at the median (%.0f us with the bus hops)\n",
                Median(inside) - Median(direct), Median(withBus) - Median(direct));
    return 0;
}
