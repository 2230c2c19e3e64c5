// SPDX-License-Identifier: GPL-3.0-or-later
// The SIP password in a real Secret Service: gnome-keyring-daemon on a
// private session bus, its keyring in a temporary folder, unlocked with a
// test password. Stored, then, after the daemon restarts, read, changed and
// deleted by new processes, as the program and the phone meet it.

#include "common/secret_store.h"
#include "tests/support/keyring_daemon.h"
#include "tests/support/private_session_bus.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>
#include <optional>

namespace tolvane {
namespace {

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::KeyringDaemon::Installed())
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (scripts/deps installs it)";
        ASSERT_TRUE(daemon_.Start()) << "gnome-keyring-daemon did not take its name on the private bus";
    }
    void restart() {
        daemon_.Stop();
        ASSERT_TRUE(daemon_.Start()) << "gnome-keyring-daemon did not come back";
    }

    testing::PrivateSessionBus bus_;
    testing::KeyringDaemon daemon_;
};

// keyring_client VERB KEY [< input]: its output, or nullopt when it failed.
std::optional<QString> client(const QString& verb, const QString& input = {}) {
    QProcess p;
    p.start(QStringLiteral(TOLVANE_KEYRING_CLIENT), {verb, QString::fromLatin1(kSipPasswordKey)});
    p.write(input.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << verb.toStdString() << ": " << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(Keyring, StoresReadsAfterARestartChangesAndDeletesThePassword) {
    const QString key = QString::fromLatin1(kSipPasswordKey);
    ASSERT_TRUE(writeSecret(key, QStringLiteral("first pass;word")).ok);
    EXPECT_EQ(readSecret(key).value, "first pass;word");

    restart();
    EXPECT_EQ(client("read"), "first pass;word");
    EXPECT_EQ(client("write", "second"), "");
    EXPECT_EQ(client("read"), "second");
    EXPECT_EQ(client("remove"), "");
    EXPECT_EQ(client("read"), "");  // nothing stored is no error

    // The keyring's files hold no password in the clear.
    for (const QString& f : QDir(daemon_.KeyringFolder()).entryList(QDir::Files)) {
        QFile file(daemon_.KeyringFolder() + u'/' + f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        EXPECT_FALSE(content.contains("second") || content.contains("first pass")) << f.toStdString();
    }
}

// A running program meets a keyring that restarted (a crash, a new login)
// as a new one: its calls work again without a restart of its own.
TEST_F(Keyring, ARunningProgramGoesOnAfterTheKeyringRestarts) {
    const QString key = QString::fromLatin1(kSipPasswordKey);
    ASSERT_TRUE(writeSecret(key, QStringLiteral("before")).ok);
    restart();
    const SecretResult read = readSecret(key);
    EXPECT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(read.value, "before");
    EXPECT_TRUE(writeSecret(key, QStringLiteral("after")).ok);
    EXPECT_EQ(readSecret(key).value, "after");
}

}  // namespace
}  // namespace tolvane
