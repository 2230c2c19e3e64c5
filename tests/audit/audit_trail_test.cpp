// SPDX-License-Identifier: GPL-3.0-or-later
// The audit trail's writer: every record in the file, private to the user;
// the system log, a real datagram socket, with fetches and refusals
// summarised; a file, a system log or a queue that fails is reported once,
// holds no more than its bound and never holds the program up; a file that
// is not a regular file is refused; a file rotated away is made anew.
#include "audit/audit_trail.h"

#include "common/error.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

using namespace tolvane::audit;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "audit-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::vector<std::string> linesOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::uint64_t countIn(const std::string& line) {
    const auto at = line.find("\"count\":");
    return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + 8, nullptr, 10);
}

// A log daemon's datagram socket, bound in a temporary directory; it reads
// only when asked, so a test can stall it.
class LogDaemon {
public:
    explicit LogDaemon(const fs::path& path) : path_(path.string()) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << std::strerror(errno);
    }
    ~LogDaemon() { ::close(fd_); }
    const std::string& path() const { return path_; }

    struct Line {
        int priority;
        std::string text;  // the message, after "tolvane[PID]: "
    };
    // Everything sent so far.
    std::vector<Line> read() {
        std::vector<Line> lines;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
            const std::string d(buffer, std::size_t(n));
            const auto colon = d.find("]: ");
            lines.push_back({std::atoi(d.c_str() + 1), colon == std::string::npos ? d : d.substr(colon + 3)});
        }
        return lines;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// What the trail says, collected across its writer thread.
struct Collected {
    std::mutex mutex;
    std::vector<std::string> troubles;

    AuditTrail::Options options(const fs::path& file, const LogDaemon* log = nullptr) {
        AuditTrail::Options o;
        o.filePath = file.string();
        o.systemLog = log != nullptr;
        if (log) o.systemLogSocket = log->path();
        o.onTrouble = [this](const std::string& message) {
            std::lock_guard lock(mutex);
            troubles.push_back(message);
        };
        return o;
    }
    std::vector<std::string> got() {
        std::lock_guard lock(mutex);
        return troubles;
    }
};

TEST(AuditTrail, FileGetsEveryFetchTheSystemLogTheirSummary) {
    TempDir dir;
    const fs::path file = dir.path() / "new" / "dir" / "audit.log";
    LogDaemon daemon(dir.path() / "log");
    Collected got;
    {
        AuditTrail trail(got.options(file, &daemon));
        for (int i = 0; i < 500; ++i)
            trail.record(recordFetched("127.0.0.2", std::uint16_t(1000 + i), "plain", {}, "M1"));
        trail.record(call(EventKind::callPlaced, "echo123"));
        trail.flush();
        EXPECT_EQ(linesOf(file).size(), 501u);
    }
    const auto logged = daemon.read();
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 501u);
    for (int i = 0; i < 500; ++i)
        EXPECT_TRUE(contains(lines[std::size_t(i)], "\"peer_port\":" + std::to_string(1000 + i)))
            << lines[std::size_t(i)];
    EXPECT_TRUE(contains(lines[500], "\"event\":\"call_placed\""));

    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);

    // The call as it is; the 500 fetches as counts of their minute (one or
    // two lines, as the minute may have turned).
    int calls = 0;
    std::uint64_t fetched = 0;
    for (const auto& [priority, line] : logged) {
        EXPECT_EQ(priority & LOG_FACMASK, LOG_AUTHPRIV) << line;
        if (contains(line, "call_placed")) ++calls;
        EXPECT_FALSE(contains(line, "\"event\":\"record_fetched\"")) << "a fetch went to the system log: " << line;
        if (contains(line, "record_fetched_summary")) fetched += countIn(line);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fetched, 500u);
    EXPECT_LE(logged.size(), 3u);
    EXPECT_TRUE(got.got().empty());
}

// A flood of refusals from one peer: its first as it is, the rest as one
// count at the end of its minute, in the file and the system log alike.
TEST(AuditTrail, RefusalsArePeersFirstOfTheMinuteThenACount) {
    TempDir dir;
    const fs::path file = dir.path() / "audit.log";
    LogDaemon daemon(dir.path() / "log");
    Collected got;
    {
        AuditTrail trail(got.options(file, &daemon));
        for (int i = 0; i < 1000; ++i)
            trail.record(recordRefused("127.0.0.9", std::uint16_t(2000 + i), "tls", i % 2 ? "expired" : "protocol"));
    }
    std::uint64_t refused = 0, summaries = 0;
    for (const auto& line : linesOf(file)) {
        if (contains(line, "\"event\":\"record_refused\"")) ++refused;
        if (contains(line, "\"event\":\"record_refused_summary\"")) {
            ++summaries;
            refused += countIn(line);
            EXPECT_TRUE(contains(line, R"("reasons":[)")) << line;
        }
    }
    EXPECT_EQ(refused, 1000u);
    EXPECT_LE(summaries, 2u);  // the minute may have turned
    EXPECT_LE(linesOf(file).size(), 4u);
    const auto logged = daemon.read();
    EXPECT_LE(logged.size(), 4u);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0].priority & LOG_PRIMASK, LOG_NOTICE);
    EXPECT_TRUE(contains(logged[0].text, "\"event\":\"record_refused\"")) << logged[0].text;
}

TEST(AuditTrail, AppendsToWhatIsThereAndMakesItPrivate) {
    TempDir dir;
    const fs::path file = dir.path() / "audit.log";
    std::ofstream(file) << "{\"event\":\"earlier\"}\n";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    Collected got;
    {
        AuditTrail trail(got.options(file));
        trail.record(call(EventKind::callEnded, "echo123", "FINISHED"));
    }
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"event\":\"earlier\"}");
    EXPECT_TRUE(contains(lines[1], "call_ended"));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Whatever the path is, opening it returns at once; anything but a regular
// file is refused, named, and left as it was.
TEST(AuditTrail, AnythingButARegularFileIsRefusedAndLeftAlone) {
    TempDir dir;
    const fs::path target = dir.path() / "target";
    std::ofstream(target) << "secret\n";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const fs::path fifo = dir.path() / "fifo", readFifo = dir.path() / "read-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(readFifo.c_str(), 0600), 0);
    const int reader = ::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const fs::path link = dir.path() / "link";
    fs::create_symlink(target, link);
    const fs::path socket = dir.path() / "socket";
    LogDaemon bound(socket);
    struct Case {
        fs::path path;
        const char* kind;
    };
    const Case cases[] = {
        {fifo, "a named pipe (FIFO)"}, {readFifo, "a named pipe (FIFO)"}, {link, "a symbolic link"},
        {"/dev/null", "a device"},     {"/dev/full", "a device"},         {dir.path(), "a directory"},
        {socket, "a socket"},
    };
    for (const Case& c : cases) {
        Collected got;
        try {
            AuditTrail trail(got.options(c.path));
            ADD_FAILURE() << c.path << " was taken";
        } catch (const tolvane::Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "the audit file " + c.path.string() + " is " + c.kind + ", not a regular file");
        }
    }
    char buffer[16];
    EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "the FIFO's reader got bytes";
    ::close(reader);
    EXPECT_EQ(linesOf(target), std::vector<std::string>{"secret"});
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}

// Log rotation: the file moved or deleted is noticed by the next write, and
// reopen() (SIGHUP) makes the new file at once; nothing goes to the old one.
TEST(AuditTrail, AFileRotatedAwayIsMadeAnew) {
    enum class Away { moved, deleted, movedAndReopened };
    for (const Away away : {Away::moved, Away::deleted, Away::movedAndReopened}) {
        SCOPED_TRACE(int(away));
        TempDir dir;
        const fs::path file = dir.path() / "audit.log", rotated = dir.path() / "audit.log.1";
        Collected got;
        AuditTrail trail(got.options(file));
        trail.record(call(EventKind::callPlaced, "before"));
        trail.flush();
        if (away == Away::deleted)
            fs::remove(file);
        else
            fs::rename(file, rotated);
        if (away == Away::movedAndReopened) {
            trail.reopen();
            trail.flush();
            ASSERT_TRUE(fs::exists(file)) << "no new file after reopen()";
            EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        }
        trail.record(call(EventKind::callPlaced, "after"));
        trail.flush();
        const auto lines = linesOf(file);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(contains(lines[0], "\"name\":\"after\"")) << lines[0];
        if (away != Away::deleted) {
            EXPECT_EQ(linesOf(rotated).size(), 1u);
        }
        EXPECT_TRUE(got.got().empty());
    }
}

// A log daemon that does not read: nothing waits, it is said once, the file
// keeps everything, and the daemon gets the count once it reads again.
TEST(AuditTrail, AStalledSystemLogHoldsNothingUp) {
    TempDir dir;
    const fs::path file = dir.path() / "audit.log";
    LogDaemon daemon(dir.path() / "log");
    Collected got;
    AuditTrail trail(got.options(file, &daemon));
    for (int i = 0; i < 2000; ++i) trail.record(call(EventKind::callPlaced, "n" + std::to_string(i)));
    trail.flush();
    EXPECT_EQ(linesOf(file).size(), 2000u);
    const auto troubles = got.got();
    ASSERT_EQ(troubles.size(), 1u);
    EXPECT_TRUE(contains(troubles[0], "the system log takes no more records")) << troubles[0];

    const std::size_t took = daemon.read().size();
    EXPECT_LT(took, 2000u);
    trail.record(call(EventKind::callPlaced, "later"));
    trail.flush();
    const auto logged = daemon.read();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(contains(logged[0].text, "\"name\":\"later\"")) << logged[0].text;
    EXPECT_TRUE(contains(logged[1].text, "audit_records_lost")) << logged[1].text;
    EXPECT_EQ(countIn(logged[1].text), 2000 - took) << logged[1].text;
}

// The file system refuses the writes (a file size limit stands in for a full
// disk): said once, the system log still gets every record, and the file
// catches up, with the count of what it dropped, once it takes them again.
TEST(AuditTrail, AFullFileIsReportedOnceAndCatchesUp) {
    TempDir dir;
    const fs::path file = dir.path() / "audit.log";
    LogDaemon daemon(dir.path() / "log");
    Collected got;
    AuditTrail::Options options = got.options(file, &daemon);
    options.maxPendingBytes = 300;  // about four records
    AuditTrail trail(options);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 150;  // a record and a half
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 10; ++i) {
        trail.record(call(EventKind::callPlaced, "name" + std::to_string(i)));
        trail.flush();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    const auto troubles = got.got();
    ASSERT_EQ(troubles.size(), 1u);
    EXPECT_EQ(troubles[0], "cannot write the audit file " + file.string() +
                               ": File too large; the records wait in memory until it takes them");
    EXPECT_EQ(daemon.read().size(), 10u);

    trail.record(call(EventKind::callPlaced, "name10"));
    trail.flush();
    const auto lines = linesOf(file);
    // Whole lines only; the first as far as the limit let it, completed.
    for (const auto& line : lines) EXPECT_EQ(line.back(), '}') << line;
    std::size_t kept = 0;
    for (const auto& line : lines) kept += contains(line, "call_placed");
    EXPECT_GE(kept, 4u);
    EXPECT_LT(kept, 11u);
    EXPECT_TRUE(contains(lines.back(), "audit_records_lost")) << lines.back();
    EXPECT_EQ(countIn(lines.back()), 11 - kept) << lines.back();
    EXPECT_TRUE(contains(lines[lines.size() - 2], "\"name\":\"name10\""));
}

TEST(AuditTrail, AnUnwritableFileCatchesUpWhenItWorksAgainAndCountsWhatItDropped) {
    TempDir dir;
    // A plain file where the directory should be: nobody, root included,
    // can make the audit file until it is gone.
    const fs::path blocker = dir.path() / "blocked";
    std::ofstream(blocker) << "x";
    const fs::path file = blocker / "audit.log";
    Collected got;
    AuditTrail::Options options = got.options(file);
    options.maxPendingBytes = 600;  // about four records
    AuditTrail trail(options);
    for (int i = 0; i < 10; ++i) {
        trail.record(call(EventKind::callPlaced, "name" + std::to_string(i)));
        trail.flush();
    }
    ASSERT_EQ(got.got().size(), 1u);
    EXPECT_TRUE(contains(got.got()[0], file.string())) << got.got()[0];

    fs::remove(blocker);
    trail.record(call(EventKind::callPlaced, "name10"));
    trail.flush();
    const auto lines = linesOf(file);
    ASSERT_GE(lines.size(), 3u);
    // The newest records kept, in order, then the count of those dropped.
    std::size_t kept = 0;
    for (const auto& line : lines)
        if (contains(line, "call_placed")) ++kept;
    EXPECT_GE(kept, 2u);
    EXPECT_LT(kept, 11u);
    EXPECT_TRUE(contains(lines.back(), "audit_records_lost")) << lines.back();
    EXPECT_EQ(countIn(lines.back()), 11 - kept) << lines.back();
    EXPECT_TRUE(contains(lines[lines.size() - 2], "\"name\":\"name10\""));
    EXPECT_TRUE(contains(lines[lines.size() - 3], "\"name\":\"name9\""));
}

// More records than the queue holds: the rest are counted, never held, and
// every record is either in the file or in the count.
TEST(AuditTrail, AFullQueueCountsWhatItDrops) {
    TempDir dir;
    const fs::path file = dir.path() / "audit.log";
    Collected got;
    AuditTrail::Options options = got.options(file);
    options.maxQueued = 16;
    constexpr std::uint64_t kRecords = 20000;
    {
        AuditTrail trail(options);
        for (std::uint64_t i = 0; i < kRecords; ++i) trail.record(call(EventKind::callPlaced, "n"));
    }
    std::uint64_t written = 0, lost = 0;
    for (const auto& line : linesOf(file)) {
        if (contains(line, "call_placed")) ++written;
        if (contains(line, "audit_records_lost")) {
            EXPECT_TRUE(contains(line, "the audit queue was full")) << line;
            lost += countIn(line);
        }
    }
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(written + lost, kRecords);
    const auto troubles = got.got();
    ASSERT_GE(troubles.size(), 1u);
    EXPECT_TRUE(contains(troubles[0], "those beyond 16 waiting are dropped")) << troubles[0];
}

}  // namespace
