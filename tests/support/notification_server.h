// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// dunst as the desktop's notification server (org.freedesktop.Notifications)
// on the test's private session bus and a virtual display of its own. The
// operator's choice of an action goes through dunst's own context menu
// (`dunstctl context`), whose menu program here picks the action named.

#include "tests/support/process_until.h"
#include "tests/support/virtual_display.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tolvane::testing {

class NotificationServer {
public:
    NotificationServer() {
        if (display_.name.isEmpty() || !dir_.isValid()) return;
        // dunst writes the menu to the program and may keep it open: the
        // program reads what comes within a second, then answers.
        const QString menu = dir_.filePath(QStringLiteral("menu"));
        if (!Write(menu, QStringLiteral("#!/bin/sh\ntimeout 1 cat > '%1/offered'\ngrep -m1 \"$(cat '%1/choice')\" "
                                        "'%1/offered'\n")
                             .arg(dir_.path())) ||
            !QFile::setPermissions(menu, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
            !Write(dir_.filePath(QStringLiteral("dunstrc")), QStringLiteral("[global]\n    dmenu = %1\n").arg(menu)))
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_.name);
        dunst_.setProcessEnvironment(env);
        dunst_.setProcessChannelMode(QProcess::MergedChannels);
        dunst_.setStandardOutputFile(dir_.filePath(QStringLiteral("dunst.log")));
        dunst_.start(QStringLiteral("dunst"), {QStringLiteral("-config"), dir_.filePath(QStringLiteral("dunstrc"))});
        if (!dunst_.waitForStarted(10000)) return;
        // Asked before dunst owns the name, the bus would start another
        // dunst of its own (D-Bus activation), without our display.
        ready_ = ProcessUntil([&] {
                     return dunst_.state() != QProcess::Running ||
                            QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                QStringLiteral("org.freedesktop.Notifications"));
                 }) &&
                 dunst_.state() == QProcess::Running;
    }
    ~NotificationServer() {
        dunst_.terminate();
        if (!dunst_.waitForFinished(10000)) dunst_.kill();
        dunst_.waitForFinished(5000);
    }
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    static bool Installed() {
        return !QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty() &&
               !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
    }
    bool Ready() const { return ready_; }

    // Notifications on the screen.
    int Displayed() { return Control({QStringLiteral("count"), QStringLiteral("displayed")}).toInt(); }
    // Picks the action whose key (as the program sent it) is `key` from the
    // notifications on the screen.
    bool Choose(const QString& key) {
        return Write(dir_.filePath(QStringLiteral("choice")), QStringLiteral(",%1]").arg(key)) &&
               QProcess::execute(QStringLiteral("dunstctl"), {QStringLiteral("context")}) == 0;
    }
    // What the last menu offered, one line an action.
    QString Offered() const { return Read(dir_.filePath(QStringLiteral("offered"))); }

private:
    static bool Write(const QString& path, const QString& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
    }
    static QString Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static QString Control(const QStringList& arguments) {
        QProcess control;
        control.start(QStringLiteral("dunstctl"), arguments);
        if (!control.waitForFinished(10000)) return {};
        return QString::fromUtf8(control.readAllStandardOutput()).trimmed();
    }

    VirtualDisplay display_;
    QTemporaryDir dir_;
    QProcess dunst_;
    bool ready_ = false;
};

}  // namespace tolvane::testing
