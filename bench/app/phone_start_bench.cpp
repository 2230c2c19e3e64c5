// SPDX-License-Identifier: GPL-3.0-or-later
// How soon a clinic's station can call: from the window's start (it starts
// skype-standin from [phone]; Step 1 is pressed at once, as an operator
// would) to the page's "Line: registered with the telephone provider.",
// with Kamailio as the registrar on 127.0.0.1 (digest authentication, so
// two REGISTER round trips). Each round is a new window and a new phone; the
// window's end unregisters it. Then the phone of the last round, registered
// and idle: its CPU time and wake-ups (context switches of all its threads)
// per second.
//
//   build/bin/phone_start_bench [rounds, default 10] [idle seconds, default 20]

#include "app/error_box.h"
#include "app/program_config.h"
#include "app/servermain.h"
#include "tests/support/kamailio_process.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/process_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tolvane::testing::ProcessUntil;

const QString kRegistered = QStringLiteral("Line: registered with the telephone provider.");

struct Usage {
    long long ticks = 0;     // user + system, all threads
    long long switches = 0;  // voluntary + involuntary, all threads
};

Usage UsageOf(qint64 pid) {
    Usage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the command's closing parenthesis; utime and stime are
    // the 14th and 15th of the whole line.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int n = 3; n <= 15 && rest >> field; ++n)
        if (n >= 14) usage.ticks += std::stoll(field);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream status(tasks.filePath(task + QStringLiteral("/status")).toStdString());
        for (std::string l; std::getline(status, l);)
            if (l.starts_with("voluntary_ctxt_switches:") || l.starts_with("nonvoluntary_ctxt_switches:"))
                usage.switches += std::stoll(l.substr(l.find(':') + 1));
    }
    return usage;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::shared_ptr<const tolvane::config::Configuration> Configuration(const QString& text) {
    return std::make_shared<const tolvane::config::Configuration>(tolvane::config::Configuration::fromFiles(
        tolvane::programKeyTable(), tolvane::config::ConfigFile::parse(QStringLiteral("/etc/t.conf"), {}),
        tolvane::config::ConfigFile::parse(QStringLiteral("t.conf"), text.toUtf8())));
}

// One window from its start to the line registered; the window is left
// running for the idle measure when `keep` is given.
double Round(const tolvane::ServerSettings& settings, std::unique_ptr<tolvane::TfrmServer>* keep = nullptr) {
    const auto start = Clock::now();
    auto window = std::make_unique<tolvane::TfrmServer>(settings);
    window->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    auto* line = window->findChild<QLabel*>(QStringLiteral("Label10"));
    if (!ProcessUntil([&] { return line->text() == kRegistered; })) {
        std::fprintf(stderr, "phone_start_bench: not registered: %s\n", qPrintable(line->text()));
        return -1;
    }
    const double ms = Ms(Clock::now() - start);
    if (keep) *keep = std::move(window);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tolvane::testing::PrivateSessionBus bus;
    // The dial history and the audit file of a fresh station.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    tolvane::Application app(argc, argv);
    // Error boxes would wait for a click; they go to standard error.
    tolvane::setErrorSink(
        [](const QString&, const QString& text) { std::fprintf(stderr, "phone_start_bench: %s\n", qPrintable(text)); });

    QTemporaryDir files;
    tolvane::testing::KamailioProcess kamailio;
    if (!tolvane::testing::MakeLocalhostCertificate(files.path()) ||
        !kamailio.Start(files.filePath(QStringLiteral("cert.pem")), files.filePath(QStringLiteral("key.pem")))) {
        std::fprintf(stderr, "phone_start_bench: cannot start Kamailio\n%s", kamailio.Log().c_str());
        return 1;
    }
    const QString domain = QStringLiteral("127.0.0.1:%1").arg(kamailio.Port());
    QFile account(files.filePath(QStringLiteral("account")));
    if (!account.open(QIODevice::WriteOnly)) return 1;
    account.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    account.write(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw\n").arg(domain).toUtf8());
    account.close();

    tolvane::ServerSettings settings;
    settings.port = 0;
    settings.phoneDirectory = QFileInfo(QStringLiteral(TOLVANE_SKYPE_STANDIN)).absolutePath();
    settings.configuration = Configuration(
        QStringLiteral("[phone]\ndomain = %1\naccount_file = %2\naudio_sink = %3\n[audit]\nsyslog = false\n")
            .arg(domain, account.fileName(), files.filePath(QStringLiteral("heard.wav"))));

    std::vector<double> times;
    std::unique_ptr<tolvane::TfrmServer> last;
    for (int n = 0; n < rounds; ++n) {
        const double ms = Round(settings, n + 1 == rounds ? &last : nullptr);
        if (ms < 0) return 1;
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("start -> \"%s\", %d rounds: min %.0f ms, median %.0f ms, max %.0f ms\n", qPrintable(kRegistered),
                rounds, times.front(), times[times.size() / 2], times.back());

    // The phone registered and idle. Settled first: the registration's own
    // work is not idling; the window's thread sleeps meanwhile.
    const qint64 pid = last->phone()->processId();
    ProcessUntil([] { return false; }, 2000);
    const Usage before = UsageOf(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const Usage after = UsageOf(pid);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("phone idle, registered, %.0f s: CPU %.2f ms/s, %.1f wake-ups/s\n", seconds,
                double(after.ticks - before.ticks) * 1000 / double(sysconf(_SC_CLK_TCK)) / seconds,
                double(after.switches - before.switches) / seconds);
    last.reset();
    return 0;
}
