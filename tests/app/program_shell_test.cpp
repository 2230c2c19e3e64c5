// SPDX-License-Identifier: GPL-3.0-or-later
// build/bin/tolvane as a process, in its shell: its command line, what a
// headless run says, and SIGINT/SIGTERM ending it through the window's
// teardown. The record service binds port 21; each test runs in a network
// namespace of its own (loopback only), where that port is free and may be
// bound, so runs beside each other and beside a real server do not meet.
#include "tests/support/app_support.h"
#include "tests/support/virtual_display.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool privateNetwork = false;

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// A network namespace with loopback up; as a normal user inside a user
// namespace of its own (there it may bind port 21). Before any thread.
bool enterPrivateNetwork() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNET) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) ::close(fd);
    return up;
}

// The program's environment: no display, no session bus, a private data
// directory, a fixed locale.
QProcessEnvironment programEnvironment(const QString& dataHome, const QString& platform) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "LANGUAGE", "LANG"})
        env.remove(QString::fromLatin1(name));
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("XDG_DATA_HOME", dataHome);
    env.insert("XDG_RUNTIME_DIR", dataHome);
    env.insert("QT_QPA_PLATFORM", platform);
    return env;
}

// --- Command line --------------------------------------------------------------

struct CommandLineCase {
    const char* name;
    QStringList args;
    int exitCode;
    QString out;  // exactly, unless outStart is set
    QString outStart;
    QString err;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// QT_QPA_PLATFORM=xcb without a display: had the program started Qt, it
// would have ended on a fatal error instead of these answers.
TEST_P(CommandLine, AnswersWithoutStartingAnything) {
    const CommandLineCase& c = GetParam();
    QTemporaryDir data;
    QProcess program;
    program.setProcessEnvironment(programEnvironment(data.path(), QStringLiteral("xcb")));
    program.start(QStringLiteral(TOLVANE_PROGRAM), c.args);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.exitCode);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    if (c.outStart.isEmpty())
        EXPECT_EQ(out, c.out);
    else
        EXPECT_TRUE(out.startsWith(c.outStart)) << out.toStdString();
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), c.err);
    // No dial history was prepared: the window never came to be.
    EXPECT_EQ(QDir(data.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

const QString kVersionLine = QStringLiteral("tolvane " TOLVANE_PROJECT_VERSION "\n");

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        CommandLineCase{"version", {"--version"}, 0, kVersionLine, {}, {}},
        CommandLineCase{"version_short", {"-v"}, 0, kVersionLine, {}, {}},
        CommandLineCase{
            "help", {"--help"}, 0, {}, "Usage: tolvane [OPTION]...\nTolvane " TOLVANE_PROJECT_VERSION ": ", {}},
        CommandLineCase{
            "help_short_among_others", {"--hl7-receiver", "127.0.0.1:2575", "-h"}, 0, {}, "Usage: tolvane", {}},
        CommandLineCase{
            "unknown_option", {"--bogus"}, 2, {}, {}, "tolvane: Unknown option '--bogus'.\nTry 'tolvane --help'.\n"},
        CommandLineCase{"unknown_single_dash_option_with_a_value",
                        {"-x=1"},
                        2,
                        {},
                        {},
                        "tolvane: Unknown option '-x'.\nTry 'tolvane --help'.\n"},
        CommandLineCase{
            "stray_argument", {"stray"}, 2, {}, {}, "tolvane: Unexpected argument 'stray'.\nTry 'tolvane --help'.\n"},
        CommandLineCase{"option_without_its_value",
                        {"--hl7-receiver"},
                        2,
                        {},
                        {},
                        "tolvane: Missing value after '--hl7-receiver'.\nTry 'tolvane --help'.\n"},
        // The demonstration's options are the demonstration tool's.
        CommandLineCase{"demonstration_option",
                        {"--screenshot", "DIR"},
                        2,
                        {},
                        {},
                        "tolvane: Unknown option '--screenshot'.\nTry 'tolvane --help'.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A platform Qt does not know: the platforms there are, and the usage
// error's status, instead of Qt's abort.
TEST(CommandLine, UnknownPlatformNamesThePlatformsThereAre) {
    QTemporaryDir data;
    QProcess program;
    program.setProcessEnvironment(programEnvironment(data.path(), QStringLiteral("offscreen")));
    program.start(QStringLiteral(TOLVANE_PROGRAM), {QStringLiteral("-platform"), QStringLiteral("bogus")});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(err.startsWith(QLatin1String("tolvane: Unknown platform 'bogus'. Platforms: "))) << err.toStdString();
    for (const char* known : {"offscreen", "minimal", "xcb"}) EXPECT_TRUE(err.contains(QLatin1String(known))) << known;
    EXPECT_TRUE(err.endsWith(QLatin1String(".\nTry 'tolvane --help'.\n"))) << err.toStdString();
    EXPECT_EQ(QDir(data.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});

    // The same through the environment.
    program.setProcessEnvironment(programEnvironment(data.path(), QStringLiteral("bogus")));
    program.start(QStringLiteral(TOLVANE_PROGRAM), QStringList{});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().startsWith("tolvane: Unknown platform 'bogus'. Platforms: "));
}

TEST(CommandLine, HelpNamesEveryOption) {
    QProcess program;
    program.start(QStringLiteral(TOLVANE_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(program.waitForFinished(30000));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    for (const char* option : {"--help", "--version", "--hl7-receiver HOST:PORT", "-platform"})
        EXPECT_TRUE(out.contains(QLatin1String(option))) << option;
}

// --help in the operator's language: the locale's, or [window] language's.
TEST(CommandLine, HelpInTheOperatorsLanguage) {
    QTemporaryDir data;
    const auto help = [&data](const QByteArray& userConfig) {
        tolvane::testing::writeFile(data.filePath(QStringLiteral("config/tolvane/tolvane.conf")), userConfig);
        QProcessEnvironment env = programEnvironment(data.path(), QStringLiteral("xcb"));
        env.remove(QStringLiteral("LC_ALL"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("zh_TW.UTF-8"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("config")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TOLVANE_PROGRAM), {QStringLiteral("--help")});
        EXPECT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), 0);
        return QString::fromUtf8(program.readAllStandardOutput());
    };
    const QString chinese = help("");
    EXPECT_TRUE(chinese.startsWith(QStringLiteral("用法：tolvane [選項]...\nTolvane " TOLVANE_PROJECT_VERSION "：")))
        << chinese.toStdString();
    EXPECT_TRUE(chinese.contains(QLatin1String("--hl7-receiver HOST:PORT")));
    EXPECT_TRUE(chinese.contains(QLatin1String("[window]")));  // the key tables stay as the manual has them
    EXPECT_TRUE(help("[window]\nlanguage = en\n").startsWith(QLatin1String("Usage: tolvane [OPTION]...")));
}

// --- Headless runs ---------------------------------------------------------------

// The program on Qt's offscreen platform in this test's namespace (or on
// another platform and display).
class HeadlessProgram {
public:
    explicit HeadlessProgram(const QString& platform = QStringLiteral("offscreen"),
                             const QString& display = QString()) {
        QProcessEnvironment env = programEnvironment(data.path(), platform);
        if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TOLVANE_PROGRAM), QStringList{});
    }
    ~HeadlessProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // Waits until `stream` holds `text`.
    bool printed(QProcess::ProcessChannel stream, const QString& text) {
        const QDeadlineTimer bound(30000);
        for (;;) {
            process.setReadChannel(stream);
            (stream == QProcess::StandardOutput ? out : err) += QString::fromUtf8(process.readAll());
            if ((stream == QProcess::StandardOutput ? out : err).contains(text)) return true;
            if (bound.hasExpired() || process.state() == QProcess::NotRunning) return false;
            process.waitForReadyRead(100);
        }
    }

    QTemporaryDir data;
    QProcess process;
    QString out;
    QString err;
};

struct SignalCase {
    const char* name;
    int signal;
};

class EndedBySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndedBySignal, SaysItServesThenTearsDownTheWindow) {
    if (!privateNetwork) GTEST_SKIP() << "no network namespace of our own: port 21 is not ours to bind";
    HeadlessProgram program;
    ASSERT_TRUE(program.printed(QProcess::StandardOutput, "tolvane: serving the referral record on port 21\n"))
        << program.out.toStdString() << program.err.toStdString();
    EXPECT_EQ(program.out, QStringLiteral("tolvane: serving the referral record on port 21\n"));
    EXPECT_TRUE(tolvane::testing::fetch(21).ends_with("\r\n\r\n"));

    // A connection still open when the signal comes: served, and the
    // service waits for the client to close it (it never does).
    tolvane::testing::Client open(21);
    const std::string received = open.readAll();
    EXPECT_FALSE(open.reset());
    EXPECT_TRUE(received.ends_with("\r\n\r\n")) << received;
    ASSERT_EQ(::kill(pid_t(program.process.processId()), GetParam().signal), 0);
    ASSERT_TRUE(program.process.waitForFinished(30000));
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
    EXPECT_THROW(tolvane::testing::Client{21}, std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Table, EndedBySignal,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Port 21 held by another program, as a listening socket of this test.
class PortTaken {
public:
    PortTaken() {
        holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Connections of an earlier run on this port may linger in TIME_WAIT.
        const int on = 1;
        ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(21);
        bound = ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(holder, 1) == 0;
    }
    ~PortTaken() { ::close(holder); }
    int holder = -1;
    bool bound = false;
};

// Without a display nothing but the record service would be left to run:
// the program says why it does not serve and ends with status 1.
TEST(Headless, SaysWhyItDoesNotServeAndEnds) {
    if (!privateNetwork) GTEST_SKIP() << "no network namespace of our own: port 21 is not ours to bind";
    PortTaken port;
    ASSERT_TRUE(port.bound) << std::strerror(errno);

    HeadlessProgram program;
    EXPECT_TRUE(program.printed(QProcess::StandardError,
                                "tolvane: Could not bind socket. Address and port are already in use.\n"))
        << program.err.toStdString();
    ASSERT_TRUE(program.process.waitForFinished(30000)) << "still running";
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 1);
    program.out += QString::fromUtf8(program.process.readAllStandardOutput());
    EXPECT_FALSE(program.out.contains(QLatin1String("serving"))) << program.out.toStdString();
}

// A referral setting that is not valid is refused as a bad option is:
// without a window nobody would see that referrals are not sent, so the
// program says which setting and ends with status 2.
TEST(Headless, RefusesABadReferralSettingAndEnds) {
    const struct {
        const char* setting;
        const char* says;
    } cases[] = {
        {"priority = Urgent", "[hl7] priority = \"Urgent\": not S, A or R"},  // one key's value
        {"station = er-desk-12", "[hl7] station: \"er-desk-12\" is 10 bytes as sent, more than the field's 9"},
    };
    for (const auto& c : cases) {
        QTemporaryDir data;
        QTemporaryDir config;
        ASSERT_TRUE(QDir().mkpath(config.path() + QStringLiteral("/tolvane")));
        QFile conf(config.path() + QStringLiteral("/tolvane/tolvane.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QByteArray("[record]\nport = 0\n[hl7]\nreceiver = 127.0.0.1:2575\n") + c.setting + '\n');
        conf.close();
        QProcess program;
        QProcessEnvironment env = programEnvironment(data.path(), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TOLVANE_PROGRAM), QStringList{});
        ASSERT_TRUE(program.waitForFinished(30000)) << "still running";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 2) << c.setting;
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
    }
}

using tolvane::testing::VirtualDisplay;

bool haveProgram(const char* name) { return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty(); }

// With a display, a start-up fault waits in its error box for OK; SIGTERM
// or SIGINT meanwhile closes it and ends the program as closing the window
// would, instead of being lost.
TEST_P(EndedBySignal, WhileAStartUpErrorBoxIsOpen) {
    if (!privateNetwork) GTEST_SKIP() << "no network namespace of our own: port 21 is not ours to bind";
    if (!haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing (Debian: xvfb, installed by scripts/deps)";
    VirtualDisplay display;
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb gave no display";
    PortTaken port;
    ASSERT_TRUE(port.bound) << std::strerror(errno);

    HeadlessProgram program(QStringLiteral("xcb"), display.name);
    ASSERT_TRUE(program.printed(QProcess::StandardError,
                                "tolvane: Could not bind socket. Address and port are already in use.\n"))
        << program.err.toStdString();
    // The box waits for OK: the program is still there.
    EXPECT_FALSE(program.process.waitForFinished(500));
    ASSERT_EQ(::kill(pid_t(program.process.processId()), GetParam().signal), 0);
    ASSERT_TRUE(program.process.waitForFinished(30000)) << "the signal was lost: still running";
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    privateNetwork = enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
