// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings page's "Test" beside the phone account: the phone program
// run once with --sip-check on the account as applied, and its outcome in
// plain words. The running phone is left alone.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tolvane {

class PhoneCheck : public QObject {
    Q_OBJECT
public:
    explicit PhoneCheck(QObject* parent = nullptr);
    ~PhoneCheck() override;

    // Runs `program` with `arguments` (the phone's, from phoneLaunchFrom)
    // and --sip-check; a check under way is dropped.
    void start(const QString& program, const QStringList& arguments);
    bool running() const { return process_.state() != QProcess::NotRunning; }

    // The phone's printed lines in plain words: "Registered as sip:...",
    // "Not registered: 401 Unauthorized (...)"; empty for other lines.
    static QString outcomeOf(const QString& line);

Q_SIGNALS:
    void finished(bool registered, const QString& text);

private:
    void onFinished(int exitCode, QProcess::ExitStatus status);

    QProcess process_;
    QString outcome_;
    bool registered_ = false;
    QString lastNotice_;
};

}  // namespace tolvane
