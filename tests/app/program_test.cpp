// SPDX-License-Identifier: GPL-3.0-or-later
// build/bin/tolvane as a user starts it: its own process on Qt's offscreen
// platform, with private XDG directories, on the record port 21. What it
// reports goes to standard error there, since nobody could close a box.
#include "tests/support/private_session_bus.h"
#include "tests/support/process_until.h"
#include "tests/support/standin_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The user id NoRightToBindPort21 runs the program as, through setpriv, when the tests themselves
// run as root.
constexpr uid_t kNobody = 65534;

// The program with its own data, configuration, cache and runtime
// directories under one temporary directory, owned by the user it runs as.
class Program {
public:
    // `asUser`: the user id to run as (through setpriv), or -1 for this one.
    // `busAddress`: the session bus; empty for none (the program then keeps
    // its Skype side in-process). `config`: the text of tolvane.conf, if any.
    // `program`: tolvane, or tolvane-demo.
    Program(QStringList arguments, int asUser, const std::string& busAddress, const QByteArray& config = {},
            QString program = QStringLiteral(TOLVANE_PROGRAM)) {
        // The child gets this process's whole environment, with the offscreen platform so it
        // starts without a display and the variables below that point every path into `home_`.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString root = home_.path();
        // Each of the four directories is made and set to owner-only access (0700) before the
        // program starts, so it finds them ready rather than creating them with its own modes.
        for (const char* name : {"data", "config", "cache", "runtime"}) {
            QDir(root).mkdir(QString::fromLatin1(name));
            QFile::setPermissions(root + u'/' + QString::fromLatin1(name),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // An empty `config` writes no file at all. A non-empty one needs config/tolvane made
        // first, which is why mkpath is used.
        if (!config.isEmpty()) {
            QDir(root).mkpath(QStringLiteral("config/tolvane"));
            QFile file(root + QStringLiteral("/config/tolvane/tolvane.conf"));
            if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
                ADD_FAILURE() << "cannot write tolvane.conf";
        }
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        // With no bus address the variable still names a socket under the temporary directory that
        // nothing creates, so any attempt to reach a session bus fails.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   busAddress.empty() ? QStringLiteral("unix:path=") + root + QStringLiteral("/no-bus")
                                      : QString::fromStdString(busAddress));
        // When another user runs the program, every directory must belong to that user or it could
        // not write there. Example: asUser 65534 with no arguments becomes `setpriv --reuid=65534
        // --regid=65534 --clear-groups -- <program>`.
        if (asUser >= 0) {
            for (const QString& dir : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                chownOrFail(root + u'/' + dir, asUser);
            chownOrFail(root, asUser);
            const QString id = QString::number(asUser);
            arguments.prepend(program);
            arguments = QStringList{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                                    QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                        arguments;
            program = QStringLiteral("setpriv");
        }
        // Kept so StartAgain() repeats the launch exactly, including any setpriv wrapping.
        env_ = env;
        program_ = program;
        arguments_ = arguments;
        process_.setProcessEnvironment(env);
        // Standard output is dropped, and only standard error is collected.
        process_.setStandardOutputFile(QProcess::nullDevice());
        // Only whole lines are taken. A partial line stays in QProcess's buffer until its newline
        // arrives, and chopped(1) removes that newline. The handler reads only if standard error
        // is the read channel, which the next line sets before start().
        QObject::connect(&process_, &QProcess::readyReadStandardError, [this] {
            while (process_.canReadLine()) errors_.push_back(process_.readLine().chopped(1).toStdString());
        });
        process_.setReadChannel(QProcess::StandardError);
        process_.start(program, arguments);
    }
    // SIGTERM first, then SIGKILL after 10 s; the last wait reaps the process either way.
    ~Program() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }

    bool Running() const { return process_.state() == QProcess::Running; }
    qint64 Pid() const { return process_.processId(); }
    // Sends SIGTERM and waits for the end: the milliseconds it took, or -1
    // when the program was still running after 10 s.
    qint64 Terminate() {
        QElapsedTimer clock;
        clock.start();
        process_.terminate();
        return process_.waitForFinished(10000) ? clock.elapsed() : -1;
    }
    // Waits for the end; the exit status, or -1 when it is still running
    // (or crashed).
    int Ended() {
        // `errors_` fills only as readyReadStandardError is delivered, so the waiting also lets
        // standard error be collected.
        tolvane::testing::ProcessUntil([&] { return process_.state() == QProcess::NotRunning; });
        return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit
                   ? process_.exitCode()
                   : -1;
    }
    // The same program started again in the same session (environment and
    // arguments); its exit status (-1: did not end) and standard error.
    std::pair<int, QString> StartAgain() const {
        // A separate, blocking QProcess waits up to 30 s. Standard error is read only after that
        // wait, so it is taken whole rather than line by line.
        QProcess again;
        again.setProcessEnvironment(env_);
        again.setStandardOutputFile(QProcess::nullDevice());
        again.start(program_, arguments_);
        const bool ended = again.waitForFinished(30000);
        if (!ended) again.kill();
        again.waitForFinished();
        const QString err = QString::fromUtf8(again.readAllStandardError());
        return {ended && again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1, err};
    }
    QString configFile() const { return home_.path() + QStringLiteral("/config/tolvane/tolvane.conf"); }
    // The program's audit file under its data directory.
    QString auditFile() const { return home_.path() + QStringLiteral("/data/tolvane/audit.log"); }
    const std::vector<std::string>& Errors() const { return errors_; }
    // Waits for the line on standard error; false when the program ended
    // (or the bound passed) without writing it.
    bool WroteError(const std::string& line) { return WroteErrorEndingIn(line, true); }
    // As WroteError(), for a line that ends with `tail` (after a logging
    // category, say).
    bool WroteErrorEndingIn(const std::string& tail, bool whole = false) {
        // With `whole`, a line must equal `tail`; otherwise it only has to end with it. For
        // example, tail "b c" matches "cat: a b c".
        const auto wrote = [&] {
            for (const auto& l : errors_)
                if (whole ? l == tail
                          : l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
                    return true;
            return false;
        };
        // Waiting stops once the program has ended, since no line can come after that; lines read
        // before the end still count in the final check.
        tolvane::testing::ProcessUntil([&] { return wrote() || process_.state() == QProcess::NotRunning; });
        return wrote();
    }

private:
    // The group id is set to the same number as the user id.
    static void chownOrFail(const QString& path, int user) {
        if (::chown(QFile::encodeName(path).constData(), uid_t(user), gid_t(user)) != 0)
            ADD_FAILURE() << "chown " << path.toStdString() << ": " << std::strerror(errno);
    }

    // Members are destroyed in reverse order, so the process is already gone before its
    // directories are removed.
    QTemporaryDir home_;
    QProcessEnvironment env_;
    QString program_;
    QStringList arguments_;
    QProcess process_;
    std::vector<std::string> errors_;
};

// Joins lines, each followed by a newline, for the failure messages below.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + '\n';
    return out;
}

// A listening socket on 127.0.0.1:21, or the reason it cannot be had.
class Port21Holder {
public:
    // `failure_` takes the errno text of whichever call failed first. SOCK_CLOEXEC keeps the
    // socket out of the programs the test starts, so only this object holds the port.
    Port21Holder() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(21);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0)
            failure_ = std::strerror(errno);
    }
    ~Port21Holder() {
        if (fd_ >= 0) ::close(fd_);
    }
    const std::string& failure() const { return failure_; }

private:
    int fd_ = -1;
    std::string failure_;
};

// The lowest port every user may bind (the kernel's setting, per network
// namespace).
int unprivilegedPortStart() {
    // An unreadable file counts as 1024. Content that is not a number reads as 0, which makes
    // NoRightToBindPort21 skip.
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (!f.open(QIODevice::ReadOnly)) return 1024;
    return f.readAll().trimmed().toInt();
}

// Without a display the record service is all there is to run: the program
// names the fault and ends with status 1, before it would attach or dial.
TEST(Program, PortHeldByAnotherSocketIsReportedAndTheHeadlessProgramEnds) {
    // `holder` must outlive the program, or port 21 would be free again.
    Port21Holder holder;
    if (!holder.failure().empty())
        GTEST_SKIP() << "port 21 cannot be held here (" << holder.failure()
                     << "); as root, or with cap_net_bind_service, it can";
    // A private session bus with `standin` attached, so the test can check what is printed there.
    tolvane::testing::PrivateSessionBus bus;
    tolvane::testing::StandinProcess standin(QStringLiteral(TOLVANE_SKYPE_STANDIN));
    ASSERT_TRUE(standin.Ready()) << "the stand-in did not get ready";

    // The demonstration, which presses the buttons, runs the program's window.
    Program program({}, -1, bus.Address(), {}, QStringLiteral(TOLVANE_DEMO));
    EXPECT_TRUE(program.WroteError("tolvane-demo: Could not bind socket. Address and port are already in use."))
        << joined(program.Errors());
    EXPECT_EQ(program.Ended(), 1) << joined(program.Errors());
    // The program must end without the `standin` process ever printing a call.
    EXPECT_FALSE(standin.PrintedPart("<< CALL")) << "dialled without a window";
}

TEST(Program, NoRightToBindPort21) {
    // The test only means something where port 21 is privileged.
    if (unprivilegedPortStart() <= 21)
        GTEST_SKIP() << "every user may bind port 21 on this machine (net.ipv4.ip_unprivileged_port_start="
                     << unprivilegedPortStart() << ")";
    int user = -1;
    // As root the program is run as kNobody; as anyone else it runs as that user, unless its
    // binary carries a file capability.
    if (geteuid() == 0) {
        user = int(kNobody);  // through setpriv, which drops root's capabilities
    } else if (::getxattr(TOLVANE_PROGRAM, "security.capability", nullptr, 0) >= 0) {
        GTEST_SKIP() << TOLVANE_PROGRAM << " holds a file capability (setcap), so it may bind port 21";
    }
    // Started without a session bus.
    Program program({}, user, {});
    EXPECT_TRUE(program.WroteError(
        "tolvane: Could not bind socket. The program lacks the right to bind port 21 (ports below 1024 "
        "need root or the capability cap_net_bind_service, which the installation grants)."))
        << joined(program.Errors());
}

// A port nothing listens on now.
std::uint16_t freePort() {
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
    // socket is closed at once, so nothing reserves the port before the program binds it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Connects from `from` to 127.0.0.1:port; the bytes received, or nothing
// when the connection fails.
std::optional<std::string> fetchFrom(const char* from, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &own.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The receive timeout bounds each recv at 30 s. A timeout returns -1 and ends the read loop
    // with whatever has arrived.
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        // Only a failed bind or connect gives nullopt. A connection the program accepts and then
        // closes gives an empty string, which the allow test relies on.
        return std::nullopt;
    }
    std::string got;
    char buffer[4096];
    // Reads until the peer closes (recv returns 0), or until an error or the timeout.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, std::size_t(n));
    ::close(fd);
    return got;
}

// Returns an empty list when the audit file cannot be opened. The empty piece left after the final
// newline is removed.
QByteArrayList auditLines(const Program& program) {
    QFile f(program.auditFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArrayList lines = f.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// Without `allow`, the warning must carry the configured port and appear exactly once.
TEST(Program, ServingEveryoneIsSaidOnceAtStart) {
    const std::uint16_t port = freePort();
    Program program({}, -1, {}, QStringLiteral("[record]\nport = %1\n").arg(port).toUtf8());
    const std::string warning = "serving the patient record to every host that can reach port " + std::to_string(port) +
                                "; see allow in tolvane.conf";
    EXPECT_TRUE(program.WroteErrorEndingIn(warning)) << joined(program.Errors());
    EXPECT_TRUE(program.Running());
    // Counts the lines that contain the warning.
    int times = 0;
    for (const auto& l : program.Errors()) times += l.find(warning) != std::string::npos;
    EXPECT_EQ(times, 1);
}

TEST(Program, AllowNarrowsTheServiceAndEveryFetchIsAudited) {
    const std::uint16_t port = freePort();
    Program program({}, -1, {}, QStringLiteral("[record]\nport = %1\nallow = 127.0.0.1, ::1\n").arg(port).toUtf8());
    std::optional<std::string> got;
    // Retried until the program listens; `got` keeps the result of the last attempt.
    ASSERT_TRUE(tolvane::testing::ProcessUntil([&] { return (got = fetchFrom("127.0.0.1", port)).has_value(); }))
        << joined(program.Errors());
    EXPECT_TRUE(got && got->find("HL7") != std::string::npos) << got.value_or("<nothing>");
    // A refused host is accepted and then closed without data, so the result is an empty string
    // rather than nullopt.
    EXPECT_EQ(fetchFrom("127.0.0.2", port), std::string()) << "a host outside allow got bytes";

    const auto has = [&](const char* event, const char* peer) {
        for (const QByteArray& l : auditLines(program))
            if (l.contains(event) && l.contains(peer)) return true;
        return false;
    };
    // Waited for, because the refusal may be audited after the connection has already closed.
    EXPECT_TRUE(tolvane::testing::ProcessUntil([&] {
        return has("\"event\":\"record_refused\"", "\"peer\":\"127.0.0.2\"");
    })) << auditLines(program).join('\n').toStdString();
    EXPECT_TRUE(has("\"event\":\"record_fetched\"", "\"peer\":\"127.0.0.1\""))
        << auditLines(program).join('\n').toStdString();
    EXPECT_FALSE(has("\"event\":\"record_fetched\"", "\"peer\":\"127.0.0.2\""));
    // Qt also reports the User flags because the test runs as the file's owner, so this is mode
    // 0600.
    EXPECT_EQ(QFile::permissions(program.auditFile()),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // With `allow` set, the warning about serving every host must not appear.
    for (const auto& l : program.Errors()) EXPECT_EQ(l.find("every host"), std::string::npos) << l;
}

// Headless, a bad tolvane.conf starts nothing: status 2 and every problem
// named with its place.
TEST(Program, ABadFileServesNothingAndSaysWhereAndWhy) {
    const std::uint16_t port = freePort();
    Program program(
        {}, -1, {},
        QStringLiteral("[record]\nport = %1\nallow = 127.0.0.1, clinic-lan\n[hl7]\ntsl = true\n").arg(port).toUtf8());
    // Status 2 is checked first; the messages below are then matched against what was collected
    // before the end.
    EXPECT_EQ(program.Ended(), 2);
    const std::string file = "tolvane: " + program.configFile().toStdString();
    EXPECT_TRUE(program.WroteError(file +
                                   ":3: [record] allow = \"127.0.0.1, clinic-lan\": \"clinic-lan\": not an address "
                                   "or a network ADDRESS/PREFIX (with no host bits set)"))
        << joined(program.Errors());
    EXPECT_TRUE(program.WroteError(file + ":5: unknown key \"tsl\" in [hl7] (did you mean \"tls\"?)"))
        << joined(program.Errors());
    // Nothing listens on the port, so the connection fails and fetchFrom returns nullopt.
    EXPECT_FALSE(fetchFrom("127.0.0.1", port));
}

// Whatever the audit path is, the program does not hang on it: anything but
// a regular file is named, nothing is served, and the headless program ends.
TEST(Program, AnAuditFileThatIsNotARegularFileServesNothing) {
    // Four non-regular paths: a FIFO with no reader, a FIFO held open by a reader, a symbolic link
    // to a regular file, and a device.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo")), readFifo = dir.filePath(QStringLiteral("read-fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(readFifo).constData(), 0600), 0);
    // O_NONBLOCK lets this open return without waiting for a writer. The reader then stays open
    // through every case.
    const int reader = ::open(QFile::encodeName(readFifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const QString target = dir.filePath(QStringLiteral("target")), link = dir.filePath(QStringLiteral("link"));
    QFile(target).open(QIODevice::WriteOnly);
    // Mode 0604 is set here and checked again at the end, to show the program did not change
    // permissions through the link.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    ASSERT_TRUE(QFile::link(target, link));
    const struct {
        QString path;
        const char* kind;
    } cases[] = {{fifo, "a named pipe (FIFO)"},
                 {readFifo, "a named pipe (FIFO)"},
                 {link, "a symbolic link"},
                 {QStringLiteral("/dev/null"), "a device"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::uint16_t port = freePort();
        // Each case gets its own port and its own program.
        Program program({}, -1, {},
                        QStringLiteral("[record]\nport = %1\n[audit]\nfile = %2\n").arg(port).arg(c.path).toUtf8());
        EXPECT_TRUE(program.WroteError("tolvane: Audit trail: the audit file " + c.path.toStdString() + " is " +
                                       c.kind + ", not a regular file; the record is not served."))
            << joined(program.Errors());
        EXPECT_EQ(program.Ended(), 1) << joined(program.Errors());
        EXPECT_FALSE(fetchFrom("127.0.0.1", port));
    }
    char buffer[16];
    // With no writer, read returns 0 or -1; any positive count means the program wrote into the
    // FIFO.
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "the FIFO's reader got bytes";
    ::close(reader);
    EXPECT_EQ(QFile::permissions(target),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadOther);
}

// The audit file rotated under the running program, by logrotate with the
// example the package ships (moved, then SIGHUP), or deleted: the next
// fetch is in a new file, and SIGTERM still ends the program.
TEST(Program, AnAuditFileRotatedAwayIsMadeAnew) {
    if (!QFile::exists(QStringLiteral(TOLVANE_LOGROTATE))) GTEST_SKIP() << "logrotate is not installed";
    // Rotation by logrotate and plain deletion run the same checks.
    for (const bool rotate : {true, false}) {
        SCOPED_TRACE(rotate ? "logrotate" : "deleted");
        QTemporaryDir dir;
        // The test never creates log/, so the audit file appears only if the program makes its
        // directory.
        const QString file = dir.filePath(QStringLiteral("log/audit.log"));
        const std::uint16_t port = freePort();
        Program program({}, -1, {},
                        QStringLiteral("[record]\nport = %1\n[audit]\nfile = %2\n").arg(port).arg(file).toUtf8());
        // True when the file at `path` holds an entry whose peer is `from`.
        const auto fetchedInto = [&](const QString& path, const char* from) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(QByteArray("\"peer\":\"") + from + '"');
        };
        // Retried until the program listens. The next wait then makes sure the first fetch reached
        // the file.
        ASSERT_TRUE(tolvane::testing::ProcessUntil([&] { return fetchFrom("127.0.0.2", port).has_value(); }))
            << joined(program.Errors());
        ASSERT_TRUE(tolvane::testing::ProcessUntil([&] { return fetchedInto(file, "127.0.0.2"); }));

        QString rotated;
        if (rotate) {
            QFile example(QStringLiteral(TOLVANE_LOGROTATE_EXAMPLE));
            ASSERT_TRUE(example.open(QIODevice::ReadOnly));
            QString config = QString::fromUtf8(example.readAll());
            // The shipped example is adapted: it points at this file, drops the user switch, and
            // sends SIGHUP to this program's pid alone.
            config.replace(QStringLiteral("/var/log/tolvane/audit.log"), file)
                .replace(QStringLiteral("su clinic clinic"), QString())
                .replace(QStringLiteral("pkill -HUP -x -u clinic tolvane"),
                         QStringLiteral("kill -HUP %1").arg(program.Pid()));
            QFile conf(dir.filePath(QStringLiteral("logrotate.conf")));
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write(config.toUtf8());
            conf.close();
            QProcess logrotate;
            // --force rotates regardless of the example's conditions, and a private state file
            // leaves the system's logrotate state untouched.
            logrotate.start(QStringLiteral(TOLVANE_LOGROTATE),
                            {QStringLiteral("--force"), QStringLiteral("--state"),
                             dir.filePath(QStringLiteral("logrotate.state")), conf.fileName()});
            ASSERT_TRUE(logrotate.waitForFinished(60000) && logrotate.exitCode() == 0)
                << logrotate.readAllStandardError().toStdString();
            // Exactly one rotated file, audit.log-*, must exist.
            const QStringList old =
                QDir(dir.filePath(QStringLiteral("log"))).entryList({QStringLiteral("audit.log-*")});
            ASSERT_EQ(old.size(), 1) << old.join(u' ').toStdString();
            rotated = dir.filePath(QStringLiteral("log/") + old[0]);
            // SIGHUP makes the new file at once, before any record.
            EXPECT_TRUE(tolvane::testing::ProcessUntil([&] { return QFile::exists(file); }));
        } else {
            // No signal follows a deletion.
            ASSERT_TRUE(QFile::remove(file));
        }
        // A third peer address separates fetches made after the change from the one made before
        // it.
        ASSERT_TRUE(fetchFrom("127.0.0.3", port).has_value());
        EXPECT_TRUE(tolvane::testing::ProcessUntil([&] { return fetchedInto(file, "127.0.0.3"); }))
            << joined(program.Errors());
        // The new file holds only what came after the change; the earlier fetch stays in the
        // rotated file.
        EXPECT_FALSE(fetchedInto(file, "127.0.0.2"));
        if (rotate) {
            EXPECT_TRUE(fetchedInto(rotated, "127.0.0.2"));
            EXPECT_FALSE(fetchedInto(rotated, "127.0.0.3"));
        }
        // The remade file must again be owner-only.
        EXPECT_EQ(QFile::permissions(file), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        EXPECT_TRUE(program.Running()) << joined(program.Errors());
        // Termination time is recorded as a test property for each round.
        const qint64 took = program.Terminate();
        EXPECT_GE(took, 0) << "SIGTERM did not end the program";
        RecordProperty(rotate ? "sigterm_ms_logrotate" : "sigterm_ms_deleted", QString::number(took).toStdString());
        // Neither rotation nor deletion may be reported as an audit trail problem.
        for (const auto& l : program.Errors()) EXPECT_EQ(l.find("Audit trail"), std::string::npos) << l;
    }
}

// With plain TCP off the program serves over TLS alone, headless too.
TEST(Program, TlsOnlyServes) {
    QTemporaryDir certs;
    const QString cert = certs.filePath(QStringLiteral("cert.pem")), key = certs.filePath(QStringLiteral("key.pem"));
    QProcess req;
    req.start(QStringLiteral("openssl"),
              {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
               "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1"});
    ASSERT_TRUE(req.waitForFinished(60000) && req.exitCode() == 0) << req.readAllStandardError().toStdString();
    const std::uint16_t port = freePort();
    // `port = 0` leaves plain TCP off, and `tls_port` takes the free port. `.arg(cert, key)` fills
    // %2 and %3.
    Program program({}, -1, {},
                    QStringLiteral("[record]\nport = 0\ntls_port = %1\ntls_certificate = %2\ntls_key = %3\n")
                        .arg(port)
                        .arg(cert, key)
                        .toUtf8());
    QByteArray got;
    const auto fetched = [&] {
        // Standard input is closed, so the client sends nothing of its own.
        QProcess client;
        client.start(QStringLiteral("openssl"),
                     {"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(port), "-quiet"});
        client.closeWriteChannel();
        client.waitForFinished(30000);
        got = client.readAllStandardOutput();
        // Each call is one fetch attempt, and ProcessUntil repeats it until the output contains
        // HL7.
        return got.contains("HL7");
    };
    EXPECT_TRUE(tolvane::testing::ProcessUntil(fetched)) << got.toStdString() << joined(program.Errors());
    EXPECT_TRUE(program.Running()) << joined(program.Errors());
    for (const auto& l : program.Errors()) EXPECT_EQ(l.find("every host"), std::string::npos) << l;
}

// One Tolvane per session: a second start asks the first to show its window
// (on the session bus) or finds its lock (without one), and ends with 0
// before it binds anything.
TEST(Program, ASecondStartLeavesTheFirstAlone) {
    for (const bool withBus : {true, false}) {
        SCOPED_TRACE(withBus ? "session bus" : "lock file");
        // In the lock-file round `bus` stays empty, and the program gets no bus address.
        std::optional<tolvane::testing::PrivateSessionBus> bus;
        if (withBus) bus.emplace();
        const std::uint16_t port = freePort();
        Program first({}, -1, withBus ? bus->Address() : std::string(),
                      QStringLiteral("[record]\nport = %1\n").arg(port).toUtf8());
        // The warning shows that the first program is up and serving before the second start.
        ASSERT_TRUE(first.WroteErrorEndingIn("see allow in tolvane.conf")) << joined(first.Errors());
        // The same environment means the same runtime directory and, in the bus round, the same
        // bus.
        const auto [status, err] = first.StartAgain();
        EXPECT_EQ(status, 0) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("Tolvane already runs in this session"))) << err.toStdString();
        EXPECT_FALSE(err.contains(QLatin1String("bind"))) << err.toStdString();
        EXPECT_FALSE(err.contains(QLatin1String("every host"))) << "a second service started";
        if (withBus) {
            EXPECT_TRUE(first.WroteErrorEndingIn("a second start asked for the window")) << joined(first.Errors());
            EXPECT_TRUE(err.contains(QLatin1String("its window is raised"))) << err.toStdString();
        }
        EXPECT_TRUE(first.Running());
    }
}

}  // namespace

// InitGoogleTest removes its own flags first. QCoreApplication provides the event processing that
// the QProcess signals need.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
