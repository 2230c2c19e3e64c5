// SPDX-License-Identifier: GPL-3.0-or-later
// The dial history file.
#include "station/dial_history.h"

#include "common/error.h"
#include "tests/support/case_name.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using tolvane::DialHistory;
using tolvane::testing::contentOf;
using tolvane::testing::writeFile;

namespace {

TEST(DialHistoryPath, UnderXdgDataHome) {
    tolvane::testing::TempDataHome home;
    EXPECT_EQ(DialHistory::defaultPath(), home.path() + "/tolvane/wendo_temp.txt");
    EXPECT_EQ(DialHistory().path(), home.path() + "/tolvane/wendo_temp.txt");
}

TEST(DialHistoryPath, DefaultsToLocalShare) {
    tolvane::testing::TempDataHome home;  // restores XDG_DATA_HOME afterwards
    for (const QByteArray& value : {QByteArray(), QByteArray("relative/dir")}) {
        if (value.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", value);
        EXPECT_EQ(DialHistory::defaultPath(), QDir::homePath() + "/.local/share/tolvane/wendo_temp.txt");
    }
}

struct ParseCase {
    const char* name;
    QByteArray content;
    QByteArrayList lines;
};

class DialHistoryParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DialHistoryParse, AcceptsEveryLineEnd) { EXPECT_EQ(DialHistory::parse(GetParam().content), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Table, DialHistoryParse,
    ::testing::Values(ParseCase{"empty", "", {}}, ParseCase{"crlf", "echo123\r\nalice\r\n", {"echo123", "alice"}},
                      ParseCase{"lf", "echo123\nalice\n", {"echo123", "alice"}},
                      ParseCase{"cr", "echo123\ralice\r", {"echo123", "alice"}},
                      ParseCase{"last line without end", "echo123\r\nalice", {"echo123", "alice"}},
                      ParseCase{"single line without end", "echo123", {"echo123"}},
                      ParseCase{"mixed", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
                      ParseCase{"empty lines", "\r\n\r\na\n\n", {"", "", "a", ""}},
                      ParseCase{"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
                      ParseCase{"blanks kept", " a \r\nB", {" a ", "B"}},
                      ParseCase{"bytes kept", "\xE9\x99\xB3\r\n\xB3\xAF\r\n", {"\xE9\x99\xB3", "\xB3\xAF"}}),
    tolvane::testing::CaseName());

TEST(DialHistoryFormat, EveryLineEndsWithCrLf) {
    EXPECT_EQ(DialHistory::format({}), QByteArray());
    EXPECT_EQ(DialHistory::format({""}), QByteArray("\r\n"));
    EXPECT_EQ(DialHistory::format({"echo123", "Echo123", ""}), QByteArray("echo123\r\nEcho123\r\n\r\n"));
}

TEST(DialHistoryFile, EnsureExistsCreatesItEmptyWithItsDirectory) {
    tolvane::testing::TempDataHome home;
    DialHistory h;
    ASSERT_FALSE(QFileInfo::exists(h.path()));
    h.ensureExists();
    EXPECT_EQ(contentOf(h.path()), QByteArray());
    EXPECT_EQ(QFileInfo(QFileInfo(h.path()).absolutePath()).permissions() & 0x0077, 0)  // private
        << "group/other bits set";
    EXPECT_EQ(h.read(), QByteArrayList());
}

TEST(DialHistoryFile, EnsureExistsKeepsAnExistingFile) {
    tolvane::testing::TempDataHome home;
    DialHistory h;
    writeFile(h.path(), "alice\r\nbob");
    h.ensureExists();
    EXPECT_EQ(h.read(), (QByteArrayList{"alice", "bob"}));
}

TEST(DialHistoryFile, WriteReplacesTheContent) {
    tolvane::testing::TempDataHome home;
    DialHistory h;
    writeFile(h.path(), "old\nlines\nhere");
    // Bytes that are not text in the local encoding survive a rewrite.
    h.write({"echo123", "\xB3\xAF"});
    EXPECT_EQ(contentOf(h.path()), QByteArray("echo123\r\n\xB3\xAF\r\n"));
    EXPECT_EQ(h.read(), (QByteArrayList{"echo123", "\xB3\xAF"}));
}

TEST(DialHistoryFile, MissingFileCannotBeOpened) {
    tolvane::testing::TempDataHome home;
    DialHistory h;
    try {
        h.read();
        FAIL() << "no error";
    } catch (const tolvane::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + h.path().toStdString());
    }
}

TEST(DialHistoryFile, UnwritablePlaceCannotBeCreated) {
    tolvane::testing::TempDataHome home;
    // The data directory is a plain file: nothing can be created below it.
    writeFile(home.path() + "/tolvane", "not a directory");
    DialHistory h;
    h.ensureExists();  // fails without a report
    EXPECT_FALSE(QFileInfo::exists(h.path()));
    try {
        h.write({"echo123"});
        FAIL() << "no error";
    } catch (const tolvane::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + h.path().toStdString());
    }
    EXPECT_THROW(h.read(), tolvane::Error);
}

// The history path is a symbolic link (put there by whoever may write the
// data directory, for a program run as root): the link's target is never
// read, written or created, and every access fails as for a file that
// cannot be opened or written.
TEST(DialHistoryFile, NeverFollowsASymbolicLink) {
    tolvane::testing::TempDataHome home;
    const QString target = home.path() + "/elsewhere.conf";
    writeFile(target, "root-only\nsetting\n");
    const QFile::Permissions before = QFileInfo(target).permissions();
    DialHistory h;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(h.path()).absolutePath()));
    ASSERT_TRUE(QFile::link(target, h.path()));

    h.ensureExists();
    EXPECT_THROW(h.read(), tolvane::Error);
    try {
        h.write({"echo123"});
        FAIL() << "no error";
    } catch (const tolvane::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + h.path().toStdString());
    }
    EXPECT_EQ(contentOf(target), QByteArray("root-only\nsetting\n"));
    EXPECT_EQ(QFileInfo(target).permissions(), before);
    EXPECT_TRUE(QFileInfo(h.path()).isSymLink());
}

// A link to nowhere is not made into a file at its target either.
TEST(DialHistoryFile, DanglingLinkCreatesNothing) {
    tolvane::testing::TempDataHome home;
    const QString target = home.path() + "/created-by-nobody";
    DialHistory h;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(h.path()).absolutePath()));
    ASSERT_TRUE(QFile::link(target, h.path()));
    h.ensureExists();
    EXPECT_THROW(h.write({"echo123"}), tolvane::Error);
    EXPECT_FALSE(QFileInfo::exists(target));
}

}  // namespace

namespace {

// A kill between a rewrite's temporary file and its rename leaves the
// temporary file behind; the next start clears what is ours and only that.
TEST(DialHistoryStart, RemovesLeftoversOfInterruptedRewritesOnly) {
    tolvane::testing::TempDataHome home;
    const QString dir = home.path() + "/tolvane/";
    writeFile(dir + "wendo_temp.txt", "alice\r\n");
    const QStringList leftovers{".wendo_temp.txt.new"};
    // A user's backups, other programs' temporary files, strangers.
    const QStringList kept{"wendo_temp.txt.bak",    "wendo_temp.txt.backup", "wendo_temp.txt.Ab12Cd",
                           "wendo_temp.txt.zzzzzz", "wendo_temp.txt.new",    ".wendo_temp.txt.new.1",
                           "other.txt.Ab12Cd",      ".other.txt.new",        "notes"};
    for (const QString& name : leftovers + kept) writeFile(dir + name, "x");
    ASSERT_TRUE(QDir().mkpath(dir + "wendo_temp.txt.dir123"));  // not ours: kept
    ASSERT_TRUE(QFile::link(dir + "notes", dir + "wendo_temp.txt.link12"));

    DialHistory history(dir + "wendo_temp.txt");
    history.ensureExists();

    QStringList expected = kept;
    expected << "wendo_temp.txt"
             << "wendo_temp.txt.dir123"
             << "wendo_temp.txt.link12";
    expected.sort();
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              expected);
    EXPECT_EQ(contentOf(dir + "wendo_temp.txt"), "alice\r\n");
}

}  // namespace
