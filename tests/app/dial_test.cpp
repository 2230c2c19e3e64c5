// SPDX-License-Identifier: GPL-3.0-or-later
// The Skype buttons of the main window: attach, dial and the dial history,
// driven through the real window on Qt's offscreen platform with the Skype
// client stand-in on an in-process desktop.
#include "app/servermain.h"
#include "tests/support/app_support.h"
#include "tests/support/case_name.h"
#include "tests/support/skype_desk.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTest>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using tolvane::TfrmServer;
using tolvane::testing::contentOf;
using tolvane::testing::ErrorRecorder;
using tolvane::testing::SkypeDesk;
using tolvane::testing::TempDataHome;
using tolvane::testing::waitFor;
using tolvane::testing::writeFile;

namespace {

QComboBox* nameBox(const TfrmServer& w) { return w.findChild<QComboBox*>(QStringLiteral("ComboBox2")); }

// A mouse click delivered through the application object, as the operator's
// is: an exception escaping the handler ends in the error box.
void click(TfrmServer& w, const char* button) {
    auto* b = w.findChild<QPushButton*>(QString::fromLatin1(button));
    w.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentWidget(b->parentWidget());
    if (!w.isVisible()) w.show();
    QTest::mouseClick(b, Qt::LeftButton);
}

QStringList listOf(const TfrmServer& w) {
    QStringList items;
    for (int i = 0; i < nameBox(w)->count(); ++i) items << nameBox(w)->itemText(i);
    return items;
}

// The entries of the history's directory: the file itself and whatever
// else a rewrite left there.
// The audit trail (audit.log) shares the directory and is written on its
// own schedule: it is not the history's business.
QStringList entriesBeside(const QString& path) {
    QStringList entries = QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    entries.removeAll(QStringLiteral("audit.log"));
    return entries;
}

// The contents of the files in the history's directory, other than the
// history, that are named there or held open by this process (a temporary
// file made with O_TMPFILE has no name until it is committed).
QByteArrayList contentsBeside(const QString& path) {
    const QDir dir = QFileInfo(path).dir();
    QByteArrayList contents;
    for (const QString& name : entriesBeside(path))
        if (name != QFileInfo(path).fileName()) contents << contentOf(dir.filePath(name));
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(dir.path() + u'/') && target != path && !QFileInfo::exists(target))
            contents << contentOf(fds.filePath(fd));
    }
    return contents;
}

// --- Dialling and the history ---------------------------------------------

struct DialCase {
    const char* name;
    QByteArray before;  // the history at start-up
    QByteArray typed;   // ComboBox2's text, UTF-8
    int clicks;
    QByteArray after;  // the history afterwards
    QStringList list;  // ComboBox2's list afterwards
};

class Dial : public ::testing::TestWithParam<DialCase> {};

// No Skype client is attached: the handler never looks, so the history is
// rewritten all the same.
TEST_P(Dial, RecordsTheNameOnceAndRewritesTheHistory) {
    const DialCase& c = GetParam();
    TempDataHome home;
    writeFile(home.historyPath(), c.before);
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    const QString typed = QString::fromUtf8(c.typed);
    nameBox(w)->setEditText(typed);
    for (int i = 0; i < c.clicks; ++i) click(w, "Button2");
    EXPECT_TRUE(recorder.boxes().empty());
    EXPECT_EQ(contentOf(home.historyPath()), c.after);
    EXPECT_EQ(listOf(w), c.list);
    EXPECT_EQ(nameBox(w)->currentText(), typed);
    EXPECT_EQ(entriesBeside(home.historyPath()), QStringList{"wendo_temp.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, Dial,
    ::testing::Values(
        DialCase{"first name", "", "echo123", 1, "echo123\r\n", {"echo123"}},
        DialCase{"same name twice", "", "echo123", 2, "echo123\r\n", {"echo123"}},
        DialCase{"capital letter is another name",
                 "echo123\r\n",
                 "Echo123",
                 1,
                 "echo123\r\nEcho123\r\n",
                 {"echo123", "Echo123"}},
        DialCase{"blanks count", "echo123\r\n", " echo123 ", 1, "echo123\r\n echo123 \r\n", {"echo123", " echo123 "}},
        DialCase{"empty name", "echo123\r\n", "", 2, "echo123\r\n\r\n", {"echo123", ""}},
        DialCase{"last line gains its end", "alice\r\nbob", "bob", 1, "alice\r\nbob\r\n", {"alice", "bob"}},
        DialCase{"rewritten though nothing added", "alice\nbob\r", "alice", 1, "alice\r\nbob\r\n", {"alice", "bob"}},
        DialCase{"found after other lines", "a\r\nb\r\nc\r\n", "c", 1, "a\r\nb\r\nc\r\n", {"a", "b", "c"}},
        DialCase{"other lines keep their bytes",
                 "\xB3\xAF\r\n",
                 "\xE9\x99\xB3",
                 1,
                 "\xB3\xAF\r\n\xE9\x99\xB3\r\n",
                 {QString::fromLocal8Bit("\xB3\xAF"), QString::fromUtf16(u"\u9673")}}),
    tolvane::testing::CaseName());

// A pasted text keeps only its first line: the history holds one name per
// line, so the name dialled must be one the history can hold.
TEST(Dial, PastedLineBreakEndsTheName) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    nameBox(w)->setEditText(QString());
    nameBox(w)->lineEdit()->insert(QStringLiteral("echo123\r\nsecond line"));
    EXPECT_EQ(nameBox(w)->currentText(), QStringLiteral("echo123"));
    click(w, "Button2");
    click(w, "Button2");
    EXPECT_EQ(contentOf(home.historyPath()), QByteArray("echo123\r\n"));
}

// --- The Skype component ---------------------------------------------------

TEST(SkypeButtons, AttachThenDialReachTheClient) {
    TempDataHome home;
    ErrorRecorder recorder;
    SkypeDesk desk;
    desk.startStandin();
    TfrmServer w(desk.settings());
    EXPECT_EQ(w.skypeControl().IdentName(), "TSkypeControl");
    EXPECT_FALSE(w.skypeControl().AutoReAttach());

    click(w, "Button1");
    ASSERT_TRUE(waitFor([&] { return desk.standinPrinted("<< PROTOCOL 4"); }));
    EXPECT_TRUE(desk.standinPrinted("<< NAME TSkypeControl"));
    EXPECT_TRUE(w.skypeControl().Attached());

    nameBox(w)->setEditText(QStringLiteral("echo123"));
    click(w, "Button2");
    EXPECT_TRUE(desk.standinPrinted("<< CALL echo123"));
    EXPECT_EQ(contentOf(home.historyPath()), QByteArray("echo123\r\n"));
    EXPECT_TRUE(recorder.boxes().empty());
}

// Typed into the real box and dialled by a mouse click on "Step 2": focus
// leaving the box must not swap the typed name for a history entry that
// differs only in letter case, nor complete it to one.
TEST(SkypeButtons, TypedNameIsDialledAsTyped) {
    struct {
        const char* typed;
        QByteArray after;
    } cases[] = {{"Echo123", "echo123\r\nEcho123\r\n"}, {"ECHO", "echo123\r\nECHO\r\n"}, {"echo123", "echo123\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TempDataHome home;
        writeFile(home.historyPath(), "echo123\r\n");
        ErrorRecorder recorder;
        SkypeDesk desk;
        desk.startStandin();
        TfrmServer w(desk.settings());
        click(w, "Button1");
        ASSERT_TRUE(waitFor([&] { return w.skypeControl().Attached(); }));

        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        nameBox(w)->setEditText(QString());
        nameBox(w)->lineEdit()->setFocus();
        QTest::keyClicks(nameBox(w)->lineEdit(), QString::fromLatin1(c.typed));
        ASSERT_TRUE(nameBox(w)->lineEdit()->hasFocus());
        click(w, "Button2");
        EXPECT_FALSE(nameBox(w)->lineEdit()->hasFocus());

        EXPECT_TRUE(desk.standinPrinted(std::string("<< CALL ") + c.typed));
        EXPECT_EQ(nameBox(w)->currentText(), QString::fromLatin1(c.typed));
        EXPECT_EQ(contentOf(home.historyPath()), c.after);
        EXPECT_TRUE(recorder.boxes().empty());
    }
}

// --- Failures ----------------------------------------------------------------

TEST(DialFailure, HistoryDeletedAfterStartUp) {
    TempDataHome home;
    writeFile(home.historyPath(), "alice\r\n");
    ErrorRecorder recorder;
    SkypeDesk desk;
    desk.startStandin();
    TfrmServer w(desk.settings());
    click(w, "Button1");
    ASSERT_TRUE(waitFor([&] { return w.skypeControl().Attached(); }));
    ASSERT_TRUE(QFile::remove(home.historyPath()));

    nameBox(w)->setEditText(QStringLiteral("echo123"));
    click(w, "Button2");
    // The call went out first; nothing else changed.
    EXPECT_TRUE(desk.standinPrinted("<< CALL echo123"));
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text, "Cannot open file " + home.historyPath() + ".");
    EXPECT_FALSE(QFile::exists(home.historyPath()));
    EXPECT_EQ(listOf(w), QStringList{"alice"});
    EXPECT_EQ(nameBox(w)->currentText(), QStringLiteral("echo123"));
}

// Keeps files of this process below `bytes` for its lifetime: the disk is
// full as far as the history's rewrite can tell (root included).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of a signal
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST(DialFailure, HistoryThatCannotBeWritten) {
    TempDataHome home;
    const QByteArray old("alice\r\nbob\r\n");
    writeFile(home.historyPath(), old);
    ErrorRecorder recorder;
    SkypeDesk desk;
    TfrmServer w(desk.settings());
    nameBox(w)->setEditText(QStringLiteral("carol"));
    {
        FileSizeLimit full(rlim_t(old.size()));
        click(w, "Button2");
    }
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text, "Cannot create file " + home.historyPath() + ".");
    EXPECT_EQ(contentOf(home.historyPath()), old);
    EXPECT_EQ(listOf(w), (QStringList{"alice", "bob"}));
    EXPECT_EQ(entriesBeside(home.historyPath()), QStringList{"wendo_temp.txt"});
}

// Writes as the program does, but stops where a crash or a kill would: the
// new content is in the temporary file and has not replaced the history.
class InterruptedWriter : public tolvane::DialHistory::Writer {
public:
    std::function<void()> atTheLastMoment;
    bool replace(const QString& path, const QByteArray& content) const override {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush()) return false;
        atTheLastMoment();
        file.cancelWriting();
        return file.commit();
    }
};

TEST(DialFailure, RewriteInterruptedAfterTheTemporaryFileWasWritten) {
    TempDataHome home;
    const QByteArray old("alice\r\nbob");
    writeFile(home.historyPath(), old);
    ErrorRecorder recorder;
    SkypeDesk desk;
    tolvane::ServerSettings settings = desk.settings();
    auto writer = std::make_shared<InterruptedWriter>();
    int interruptions = 0;
    writer->atTheLastMoment = [&] {
        ++interruptions;
        EXPECT_EQ(contentOf(home.historyPath()), old);
        EXPECT_EQ(contentsBeside(home.historyPath()), QByteArrayList{"alice\r\nbob\r\ncarol\r\n"});
    };
    settings.historyWriter = writer;
    TfrmServer w(settings);
    nameBox(w)->setEditText(QStringLiteral("carol"));
    click(w, "Button2");
    EXPECT_EQ(interruptions, 1);
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text, "Cannot create file " + home.historyPath() + ".");
    // The old history is whole and readable; nothing is left beside it.
    EXPECT_EQ(contentOf(home.historyPath()), old);
    EXPECT_EQ(w.dialHistory().read(), (QByteArrayList{"alice", "bob"}));
    EXPECT_EQ(listOf(w), (QStringList{"alice", "bob"}));
    EXPECT_EQ(entriesBeside(home.historyPath()), QStringList{"wendo_temp.txt"});
}

}  // namespace
