// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A real Secret Service for tests: gnome-keyring-daemon in the foreground
// on the process's (private) session bus, its login keyring in a temporary
// home, unlocked with a test password. Restartable, as a desktop's keyring
// is after a crash or a new login.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::testing {

class KeyringDaemon {
public:
    static bool Installed() {
        return !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
    }

    KeyringDaemon() {
        QDir(home_.path()).mkpath(QStringLiteral("data"));
        QDir(home_.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home_.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~KeyringDaemon() { Stop(); }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Starts it and waits for its name on the bus; false when it did not come.
    bool Start() {
        if (!OnBus(false)) return false;
        int in[2];
        if (pipe(in) != 0) throw std::runtime_error("pipe failed");
        const QByteArray data = QFile::encodeName(home_.path() + QStringLiteral("/data"));
        const QByteArray run = QFile::encodeName(home_.path() + QStringLiteral("/run"));
        const QByteArray home = QFile::encodeName(home_.path());
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            setenv("XDG_DATA_HOME", data.constData(), 1);
            setenv("XDG_RUNTIME_DIR", run.constData(), 1);
            setenv("HOME", home.constData(), 1);
            execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        const char password[] = "test keyring password";
        (void)!write(in[1], password, sizeof password - 1);
        close(in[1]);
        return OnBus(true);
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        OnBus(false);
    }
    QString KeyringFolder() const { return home_.path() + QStringLiteral("/data/keyrings"); }

private:
    // Whether the Secret Service's name has an owner, asked without starting
    // one: the bus would start the system's gnome-keyring-daemon, with the
    // user's own home, for any call to the name.
    static bool OnBus(bool wanted) {
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            const auto reply = QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.secrets"));
            if (reply.isValid() && reply.value() == wanted) return true;
            QThread::msleep(50);
        }
        return false;
    }

    QTemporaryDir home_;
    pid_t pid_ = -1;
};

}  // namespace tolvane::testing
