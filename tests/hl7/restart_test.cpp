// SPDX-License-Identifier: GPL-3.0-or-later
// A program killed with SIGKILL while its referral waits for the ACK: on
// restart the referral goes out again under the same control id, and
// nothing is lost. The killed program is build/bin/hl7_outbox_sender, which
// sends as tolvane does.
#include "tests/support/receiver_process.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <gtest/gtest.h>

namespace tolvane::hl7 {
namespace {

using tolvane::testing::ProcessUntil;
using tolvane::testing::ReceiverOptions;
using tolvane::testing::ReceiverProcess;

// Runs the sender binary with XDG_DATA_HOME pointed at a test directory, so its outbox is
// dataHome/tolvane/outbox, the path outboxFiles reads. Standard output is split into lines and
// standard error is kept as text; both fill only while events are processed, which ProcessUntil
// does.
class SenderProgram {
public:
    SenderProgram(const QString& dataHome, std::uint16_t port, const QString& queue = {}, int count = 1) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        process_.setProcessEnvironment(env);
        QObject::connect(&process_, &QProcess::readyReadStandardError, [this] {
            const QByteArray more = process_.readAllStandardError();
            errors_ += QString::fromUtf8(more);
            std::fwrite(more.constData(), 1, std::size_t(more.size()), stderr);  // still shown
        });
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine().trimmed());
        });
        QStringList args{QStringLiteral("--receiver"), QStringLiteral("127.0.0.1:%1").arg(port)};
        // Without a queue name the program gets only --receiver; with one, --queue and --count are
        // passed too.
        if (!queue.isEmpty())
            args << QStringLiteral("--queue") << queue << QStringLiteral("--count") << QString::number(count);
        process_.start(QStringLiteral(TOLVANE_OUTBOX_SENDER), args);
    }
    // Any program still running when its object goes out of scope is killed, so leaving a scope
    // stands for a program that ends abruptly.
    ~SenderProgram() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    void killHard() {
        process_.kill();  // SIGKILL
        process_.waitForFinished(10000);
    }
    // Waits for the process to end, or for ProcessUntil to give up, then requires a normal exit
    // with code 0.
    bool exitedCleanly() {
        ProcessUntil([this] { return process_.state() == QProcess::NotRunning; });
        return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }
    // The rest of every line that starts with `start`, once there are `n`.
    QStringList waitForLines(const QString& start, qsizetype n) {
        // The found list is rebuilt from all lines on each pass. It may come back shorter than n
        // if the process ended first, so callers check its size.
        QStringList found;
        ProcessUntil([&] {
            found.clear();
            for (const QString& l : lines_)
                if (l.startsWith(start)) found << l.mid(start.size());
            return found.size() >= n || process_.state() == QProcess::NotRunning;
        });
        return found;
    }
    // Returns the rest of the first line that starts with start, or an empty string if the process
    // ends without one. The comma expression inside stores the match and ends the wait.
    QString waitForLine(const QString& start) {
        QString found;
        ProcessUntil([&] {
            for (const QString& l : lines_)
                if (l.startsWith(start)) return found = l.mid(start.size()), true;
            return process_.state() == QProcess::NotRunning;
        });
        return found;
    }

    // What it said on standard error.
    const QString& errors() const { return errors_; }

private:
    QProcess process_;
    QStringList lines_;
    QString errors_;
};

QStringList outboxFiles(const QString& dataHome) {
    // Only .er7 files are listed, so .lock and sequence never count as referrals.
    return QDir(dataHome + QStringLiteral("/tolvane/outbox")).entryList({QStringLiteral("*.er7")}, QDir::Files);
}

TEST(Restart, KilledWhileWaitingForTheAckResendsUnderTheSameControlId) {
    QTemporaryDir data;
    // The first delivery gets no answer; after the restart it is taken.
    ReceiverProcess receiver({QStringLiteral("silent,AA")});
    ASSERT_NE(receiver.port(), 0);
    QString id;
    {
        SenderProgram first(data.path(), receiver.port(), QStringLiteral("陳大文"));
        id = first.waitForLine(QStringLiteral("queued "));
        ASSERT_FALSE(id.isEmpty());
        // The receiver holds the message but, being silent, sends no ACK, so the kill comes while
        // the sender waits.
        ASSERT_TRUE(receiver.waitForMessages(1));
        first.killHard();
    }
    // The unacknowledged referral is still on disk after the kill.
    EXPECT_EQ(outboxFiles(data.path()).size(), 1);

    SenderProgram second(data.path(), receiver.port());
    EXPECT_EQ(second.waitForLine(QStringLiteral("acknowledged ")), id);
    EXPECT_TRUE(second.exitedCleanly());
    ASSERT_TRUE(receiver.waitForMessages(2));
    // Both deliveries carry the id printed by the first run, so the restart resent the stored
    // message rather than building a new one.
    EXPECT_EQ(receiver.controlIds(), QStringList({id, id}));
    // The Chinese name comes through the restart intact in the resent message.
    EXPECT_EQ(receiver.text(1, QStringLiteral("PID.5.1")), QStringLiteral("陳大文"));
    EXPECT_TRUE(outboxFiles(data.path()).isEmpty());
}

TEST(Restart, KilledWhileTheReceiverIsDownSendsOnceItIsUp) {
    QTemporaryDir data;
    // Nothing listens on this port yet, so the first program cannot deliver.
    const std::uint16_t port = tolvane::testing::unusedPort();
    ASSERT_NE(port, 0);
    QString id;
    {
        SenderProgram first(data.path(), port, QStringLiteral("Wendo Brask"));
        id = first.waitForLine(QStringLiteral("queued "));
        ASSERT_FALSE(id.isEmpty());
        first.killHard();
    }
    EXPECT_EQ(outboxFiles(data.path()).size(), 1);

    // The receiver now listens on the very port the queued referral is addressed to.
    ReceiverProcess receiver({QStringLiteral("AA"), {}, 1.0, port});
    ASSERT_EQ(receiver.port(), port);
    SenderProgram second(data.path(), port);
    EXPECT_EQ(second.waitForLine(QStringLiteral("acknowledged ")), id);
    EXPECT_TRUE(second.exitedCleanly());
    EXPECT_EQ(receiver.controlIds(), QStringList{id});  // once
    EXPECT_TRUE(outboxFiles(data.path()).isEmpty());
}

TEST(Restart, KilledAtAnyMomentWhileQueueingLosesNothing) {
    QTemporaryDir data;
    const std::uint16_t port = tolvane::testing::unusedPort();
    ASSERT_NE(port, 0);
    QStringList printed;
    // Each round is killed somewhere inside a run of writes to the outbox.
    for (int round = 1; round <= 5; ++round) {
        // Round r waits for 3r queued lines, from 3 up to 15. With 1000 to queue, the program is
        // still writing when it is killed.
        SenderProgram program(data.path(), port, QStringLiteral("round %1").arg(round), 1000);
        const QStringList queued = program.waitForLines(QStringLiteral("queued "), round * 3);
        program.killHard();
        // A kill in an earlier round must not keep this one from queueing.
        ASSERT_GE(queued.size(), round * 3) << "round " << round;
        printed += queued;
    }
    const QStringList files = outboxFiles(data.path());
    // A referral may be stored before its queued line is read, so there can be more files than
    // printed ids, but never fewer.
    ASSERT_GE(files.size(), printed.size());

    ReceiverProcess receiver({QStringLiteral("AA"), {}, 1.0, port});
    ASSERT_EQ(receiver.port(), port);
    SenderProgram last(data.path(), port);
    EXPECT_TRUE(last.exitedCleanly());
    // Waits for every file to arrive, printed or not.
    ASSERT_TRUE(receiver.waitForMessages(std::size_t(files.size())));
    const QStringList received = receiver.controlIds();
    // Every referral it said it queued arrived, each once, whole, in order.
    for (const QString& id : printed) EXPECT_EQ(received.count(id), 1) << id.toStdString();
    // No id arrives twice, whether it was printed or not.
    EXPECT_EQ(QSet<QString>(received.begin(), received.end()).size(), received.size());
    for (std::size_t i = 0; i < receiver.messages().size(); ++i)
        EXPECT_EQ(receiver.segments(i), QStringList({"MSH", "RF1", "PRD", "PID", "AL1", "OBR", "OBX"})) << i;
    // Keeps in each list only the ids seen on both sides, then compares the two orders.
    QStringList inOrder = printed;
    inOrder.erase(
        std::remove_if(inOrder.begin(), inOrder.end(), [&](const QString& id) { return !received.contains(id); }),
        inOrder.end());
    QStringList receivedPrinted = received;
    receivedPrinted.erase(std::remove_if(receivedPrinted.begin(), receivedPrinted.end(),
                                         [&](const QString& id) { return !printed.contains(id); }),
                          receivedPrinted.end());
    EXPECT_EQ(receivedPrinted, inOrder);
    EXPECT_TRUE(outboxFiles(data.path()).isEmpty());
}

TEST(Restart, SaysOnStandardErrorWhatItDoesWithEachReferral) {
    QTemporaryDir data;
    // The first connection is closed without an answer and the second is answered AR with the
    // reason, so one run produces all four lines below.
    ReceiverProcess receiver({QStringLiteral("close,AR"), QStringLiteral("Unknown patient")});
    ASSERT_NE(receiver.port(), 0);
    SenderProgram program(data.path(), receiver.port(), QStringLiteral("x"));
    const QString id = program.waitForLine(QStringLiteral("rejected "));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(program.exitedCleanly());
    const QString to = QStringLiteral("127.0.0.1:%1").arg(receiver.port());
    for (const QString& line :
         {QStringLiteral("referral %1 queued for %2").arg(id, to), QStringLiteral("referral %1 sent to %2").arg(id, to),
          QStringLiteral("referral %1 not delivered to %2: the receiver closed the connection").arg(id, to),
          QStringLiteral("referral %1 rejected by %2: Unknown patient; kept in ").arg(id, to)})
        EXPECT_TRUE(program.errors().contains(line)) << line.toStdString() << "\n in:\n"
                                                     << program.errors().toStdString();
}

TEST(Restart, ARejectedReferralIsNotSentAgain) {
    QTemporaryDir data;
    // The AA after AR would be used only if the rejected referral were sent again.
    ReceiverProcess receiver({QStringLiteral("AR,AA")});
    ASSERT_NE(receiver.port(), 0);
    {
        SenderProgram first(data.path(), receiver.port(), QStringLiteral("x"));
        EXPECT_FALSE(first.waitForLine(QStringLiteral("rejected ")).isEmpty());
        EXPECT_TRUE(first.exitedCleanly());
    }
    SenderProgram second(data.path(), receiver.port());
    EXPECT_TRUE(second.exitedCleanly());  // nothing left to send
    // One message in all: the first run's delivery.
    EXPECT_EQ(receiver.messages().size(), 1u);
}

}  // namespace
}  // namespace tolvane::hl7
