// SPDX-License-Identifier: GPL-3.0-or-later
// The SIP password in a real Secret Service: gnome-keyring-daemon on a
// private session bus, its keyring in a temporary folder, unlocked with a
// test password. Stored, then, after the daemon restarts, read, changed and
// deleted by new processes, as the program and the phone meet it; the FHIR
// bearer token stored by `tolvane --store-fhir-token` and taken in place of
// token_file.

#include "app/fhir_token.h"
#include "common/error.h"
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

// `tolvane --store-fhir-token` with `input` on standard input: its exit
// status and what it said.
std::pair<int, QString> storeTokenCommand(const QByteArray& input) {
    QProcess p;
    p.start(QStringLiteral(TOLVANE_PROGRAM), {QStringLiteral("--store-fhir-token")});
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) return {-1, {}};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

TEST_F(Keyring, TheFhirBearerTokenComesFromTheKeyringInPlaceOfItsFile) {
    fhir::FhirConfig withFile;
    withFile.auth = fhir::Auth::Bearer;
    withFile.tokenFile = QStringLiteral("/etc/tolvane/fhir.token");
    fhir::FhirConfig keyringOnly = withFile;
    keyringOnly.tokenFile.clear();

    // Nothing stored: the file is the way, and without one the group is
    // refused naming both ways.
    fhir::FhirConfig c = withFile;
    takeBearerToken(c);
    EXPECT_TRUE(c.bearerToken.isEmpty());
    c = keyringOnly;
    try {
        takeBearerToken(c);
        ADD_FAILURE() << "no token anywhere, and accepted";
    } catch (const Error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("token_file"))) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("--store-fhir-token"))) << e.what();
    }

    // Stored by the program from standard input: its first line, and it is
    // not said back.
    const auto [status, said] = storeTokenCommand("s3cret-token\nsecond line\n");
    EXPECT_EQ(status, 0) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("s3cret"))) << said.toStdString();
    for (const fhir::FhirConfig& config : {withFile, keyringOnly}) {
        c = config;
        takeBearerToken(c);
        EXPECT_EQ(c.bearerToken, QByteArray("s3cret-token"));
    }
    c = fhir::FhirConfig{};  // not bearer: the keyring is not asked
    takeBearerToken(c);
    EXPECT_TRUE(c.bearerToken.isEmpty());

    // An empty line takes it out again.
    EXPECT_EQ(storeTokenCommand("\n").first, 0);
    c = withFile;
    takeBearerToken(c);
    EXPECT_TRUE(c.bearerToken.isEmpty());
}

}  // namespace
}  // namespace tolvane
