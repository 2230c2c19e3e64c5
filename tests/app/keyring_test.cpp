// SPDX-License-Identifier: GPL-3.0-or-later
// The SIP password in a real Secret Service: gnome-keyring-daemon on a
// private session bus, its keyring in a temporary folder, unlocked with a
// test password. Stored, then, after the daemon restarts, read, changed and
// deleted by new processes, as the program and the phone meet it; the FHIR
// bearer token stored by `tolvane --store-fhir-token` and taken in place of
// token_file.

#include "app/fhir_token.h"
#include "app/secret_store.h"
#include "common/error.h"
#include "tests/support/private_session_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

// gnome-keyring-daemon in the foreground, its login keyring under `home`,
// unlocked with the password it reads from standard input.
class KeyringDaemon {
public:
    explicit KeyringDaemon(const QString& home) {
        int in[2];
        if (pipe(in) != 0) throw std::runtime_error("pipe failed");
        const QByteArray data = QFile::encodeName(home + "/data"), run = QFile::encodeName(home + "/run");
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            setenv("XDG_DATA_HOME", data.constData(), 1);
            setenv("XDG_RUNTIME_DIR", run.constData(), 1);
            setenv("HOME", QFile::encodeName(home).constData(), 1);
            execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        const char password[] = "test keyring password";
        (void)!write(in[1], password, sizeof password - 1);
        close(in[1]);
    }
    ~KeyringDaemon() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// Whether the Secret Service's name has an owner on the bus, asked without
// starting one: the bus would start the system's gnome-keyring-daemon, with
// the user's own home, for any call to the name.
bool secretServiceOnBus(bool wanted) {
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        const auto reply =
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
        if (reply.isValid() && reply.value() == wanted) return true;
        QThread::msleep(50);
    }
    return false;
}

class Keyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (scripts/deps installs it)";
        ASSERT_TRUE(home_.isValid());
        QDir(home_.path()).mkpath("data");
        QDir(home_.path()).mkpath("run");
        QFile::setPermissions(home_.path() + "/run",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        start();
    }
    void start() {
        ASSERT_TRUE(secretServiceOnBus(false));
        daemon_ = std::make_unique<KeyringDaemon>(home_.path());
        ASSERT_TRUE(secretServiceOnBus(true)) << "gnome-keyring-daemon did not take its name on the private bus";
    }
    void restart() {
        daemon_.reset();
        start();
    }

    testing::PrivateSessionBus bus_;
    QTemporaryDir home_;
    std::unique_ptr<KeyringDaemon> daemon_;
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
    for (const QString& f : QDir(home_.path() + "/data/keyrings").entryList(QDir::Files)) {
        QFile file(home_.path() + "/data/keyrings/" + f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        EXPECT_FALSE(content.contains("second") || content.contains("first pass")) << f.toStdString();
    }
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
