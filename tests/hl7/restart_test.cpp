// A program killed with SIGKILL while its referral waits for the ACK: on
// restart the referral goes out again under the same control id, and
// nothing is lost. The killed program is build/bin/hl7_outbox_sender, which
// sends as tolvane does.
#include "receiverprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace tolvane::hl7 {
namespace {

using test::ReceiverOptions;
using test::ReceiverProcess;
using test_support::ProcessUntil;

class SenderProgram {
public:
    SenderProgram(const QString &dataHome, std::uint16_t port, const QString &queue = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine().trimmed());
        });
        QStringList args{QStringLiteral("--receiver"), QStringLiteral("127.0.0.1:%1").arg(port)};
        if (!queue.isEmpty()) args << QStringLiteral("--queue") << queue;
        process_.start(QStringLiteral(TOLVANE_OUTBOX_SENDER), args);
    }
    ~SenderProgram()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }
    void killHard()
    {
        process_.kill(); // SIGKILL
        process_.waitForFinished(10000);
    }
    bool exitedCleanly()
    {
        ProcessUntil([this] { return process_.state() == QProcess::NotRunning; });
        return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit
               && process_.exitCode() == 0;
    }
    QString waitForLine(const QString &start)
    {
        QString found;
        ProcessUntil([&] {
            for (const QString &l : lines_)
                if (l.startsWith(start)) return found = l.mid(start.size()), true;
            return process_.state() == QProcess::NotRunning;
        });
        return found;
    }

private:
    QProcess process_;
    QStringList lines_;
};

QStringList outboxFiles(const QString &dataHome)
{
    return QDir(dataHome + QStringLiteral("/tolvane/outbox")).entryList({QStringLiteral("*.er7")}, QDir::Files);
}

TEST(Restart, KilledWhileWaitingForTheAckResendsUnderTheSameControlId)
{
    QTemporaryDir data;
    // The first delivery gets no answer; after the restart it is taken.
    ReceiverProcess receiver({QStringLiteral("silent,AA")});
    ASSERT_NE(receiver.port(), 0);
    QString id;
    {
        SenderProgram first(data.path(), receiver.port(), QStringLiteral("陳大文"));
        id = first.waitForLine(QStringLiteral("queued "));
        ASSERT_FALSE(id.isEmpty());
        ASSERT_TRUE(receiver.waitForMessages(1));
        first.killHard();
    }
    EXPECT_EQ(outboxFiles(data.path()).size(), 1);

    SenderProgram second(data.path(), receiver.port());
    EXPECT_EQ(second.waitForLine(QStringLiteral("acknowledged ")), id);
    EXPECT_TRUE(second.exitedCleanly());
    ASSERT_TRUE(receiver.waitForMessages(2));
    EXPECT_EQ(receiver.controlIds(), QStringList({id, id}));
    EXPECT_EQ(receiver.text(1, QStringLiteral("PID.5.1")), QStringLiteral("陳大文"));
    EXPECT_TRUE(outboxFiles(data.path()).isEmpty());
}

TEST(Restart, KilledWhileTheReceiverIsDownSendsOnceItIsUp)
{
    QTemporaryDir data;
    const std::uint16_t port = test::unusedPort();
    ASSERT_NE(port, 0);
    QString id;
    {
        SenderProgram first(data.path(), port, QStringLiteral("Wendo Brask"));
        id = first.waitForLine(QStringLiteral("queued "));
        ASSERT_FALSE(id.isEmpty());
        first.killHard();
    }
    EXPECT_EQ(outboxFiles(data.path()).size(), 1);

    ReceiverProcess receiver({QStringLiteral("AA"), {}, 1.0, port});
    ASSERT_EQ(receiver.port(), port);
    SenderProgram second(data.path(), port);
    EXPECT_EQ(second.waitForLine(QStringLiteral("acknowledged ")), id);
    EXPECT_TRUE(second.exitedCleanly());
    EXPECT_EQ(receiver.controlIds(), QStringList{id}); // once
    EXPECT_TRUE(outboxFiles(data.path()).isEmpty());
}

TEST(Restart, ARejectedReferralIsNotSentAgain)
{
    QTemporaryDir data;
    ReceiverProcess receiver({QStringLiteral("AR,AA")});
    ASSERT_NE(receiver.port(), 0);
    {
        SenderProgram first(data.path(), receiver.port(), QStringLiteral("x"));
        EXPECT_FALSE(first.waitForLine(QStringLiteral("rejected ")).isEmpty());
        EXPECT_TRUE(first.exitedCleanly());
    }
    SenderProgram second(data.path(), receiver.port());
    EXPECT_TRUE(second.exitedCleanly()); // nothing left to send
    EXPECT_EQ(receiver.messages().size(), 1u);
}

} // namespace
} // namespace tolvane::hl7
