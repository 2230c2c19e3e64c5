// SPDX-License-Identifier: GPL-3.0-or-later
// The audit trail's writer: every record in the file, private to the user;
// the system log with fetches summarised; a file that fails is reported once
// and catches up when it works again.
#include "audit/audit_trail.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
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

// What the trail says, collected across its writer thread.
struct Collected {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> systemLog;
    std::vector<std::string> troubles;

    AuditTrail::Options options(const fs::path& file) {
        AuditTrail::Options o;
        o.filePath = file.string();
        o.systemLogWriter = [this](int priority, const std::string& line) {
            std::lock_guard lock(mutex);
            systemLog.emplace_back(priority, line);
        };
        o.onTrouble = [this](const std::string& message) {
            std::lock_guard lock(mutex);
            troubles.push_back(message);
        };
        return o;
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AuditTrail, FileGetsEveryRecordTheSystemLogFetchesSummarised) {
    TempDir dir;
    const fs::path file = dir.path() / "new" / "dir" / "audit.log";
    Collected got;
    {
        AuditTrail trail(got.options(file));
        for (int i = 0; i < 500; ++i)
            trail.record(recordFetched("127.0.0.2", std::uint16_t(1000 + i), "plain", {}, "M1"));
        trail.record(recordRefused("127.0.0.3", 5, "plain"));
        trail.record(call(EventKind::callPlaced, "echo123"));
        trail.flush();
        EXPECT_EQ(linesOf(file).size(), 502u);
    }
    const auto lines = linesOf(file);
    ASSERT_EQ(lines.size(), 502u);
    for (int i = 0; i < 500; ++i)
        EXPECT_TRUE(contains(lines[std::size_t(i)], "\"peer_port\":" + std::to_string(1000 + i)))
            << lines[std::size_t(i)];
    EXPECT_TRUE(contains(lines[500], "\"event\":\"record_refused\""));
    EXPECT_TRUE(contains(lines[501], "\"event\":\"call_placed\""));

    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);

    // The refusal and the call one by one; the 500 fetches as counts of
    // their minute (one or two lines, as the minute may have turned).
    int refusals = 0, calls = 0;
    long fetched = 0;
    for (const auto& [priority, line] : got.systemLog) {
        EXPECT_EQ(priority & LOG_FACMASK, LOG_AUTHPRIV);
        if (contains(line, "record_refused")) {
            ++refusals;
            EXPECT_EQ(priority & LOG_PRIMASK, LOG_NOTICE);
        }
        if (contains(line, "call_placed")) ++calls;
        EXPECT_FALSE(contains(line, "\"event\":\"record_fetched\""))
            << "a fetch went to the system log alone: " << line;
        const auto at = line.find("\"count\":");
        if (contains(line, "record_fetched_summary") && at != std::string::npos)
            fetched += std::atol(line.c_str() + at + 8);
    }
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fetched, 500);
    EXPECT_LE(got.systemLog.size(), 4u);
    EXPECT_TRUE(got.troubles.empty());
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

TEST(AuditTrail, AFullDiskIsReportedOnceAndRecordingGoesOn) {
    Collected got;
    {
        AuditTrail trail(got.options("/dev/full"));
        for (int i = 0; i < 5; ++i) {
            trail.record(call(EventKind::callPlaced, "echo123"));
            trail.flush();
        }
    }
    ASSERT_EQ(got.troubles.size(), 1u);
    EXPECT_TRUE(contains(got.troubles[0], "/dev/full")) << got.troubles[0];
    EXPECT_TRUE(contains(got.troubles[0], "No space left on device")) << got.troubles[0];
    EXPECT_EQ(got.systemLog.size(), 5u);  // the system log still has them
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
    ASSERT_EQ(got.troubles.size(), 1u);
    EXPECT_TRUE(contains(got.troubles[0], file.string())) << got.troubles[0];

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
    EXPECT_TRUE(contains(lines.back(), "\"count\":" + std::to_string(11 - kept))) << lines.back();
    EXPECT_TRUE(contains(lines[lines.size() - 2], "\"name\":\"name10\""));
    EXPECT_TRUE(contains(lines[lines.size() - 3], "\"name\":\"name9\""));
}

}  // namespace
