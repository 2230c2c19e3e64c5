// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/phone_process.h"

#include "common/logging.h"
#include "station/phone_launch.h"

namespace tolvane {

PhoneProcess::PhoneProcess(QString program, QStringList arguments, QObject* parent)
    : QObject(parent), program_(std::move(program)), arguments_(std::move(arguments)) {
    // Nothing of ours reaches it on standard input; what it says goes on
    // to our standard error.
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    connect(&process_, &QProcess::finished, this, &PhoneProcess::stopped);
    // QProcess emits no finished signal when the program cannot be started, so stopped() is called
    // here by hand, with the error text kept for its log line.
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failure_ = process_.errorString();
            stopped();
        }
    });
    // A one-second repeating tick lets tick() count secondsLeft_ down and signal each new value
    // for lineText().
    restart_.setInterval(1000);
    connect(&restart_, &QTimer::timeout, this, &PhoneProcess::tick);
    forgive_.setSingleShot(true);
    // Started with each start and stopped on every stop, so only a run lasting a full minute
    // reaches the timeout that clears stopsInARow_; the next stop then waits 1 s again.
    forgive_.setInterval(60000);
    connect(&forgive_, &QTimer::timeout, this, [this] { stopsInARow_ = 0; });
}

PhoneProcess::~PhoneProcess() { stop(); }

void PhoneProcess::start() {
    stopping_ = false;
    restart_.stop();
    failure_.clear();
    qCInfo(lcApp).noquote() << "starting the phone:" << program_ << arguments_.join(u' ');
    process_.start(program_, arguments_);
    forgive_.start();
    Q_EMIT changed();
}

// stopping_ is set before terminate so the finished signal this termination causes does not
// schedule a restart; waitForFinished blocks the caller for up to grace plus one second.
void PhoneProcess::stop(std::chrono::milliseconds grace) {
    stopping_ = true;
    restart_.stop();
    forgive_.stop();
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(int(grace.count()))) {
        qCWarning(lcApp) << "the phone did not end within" << grace.count() << "ms; killed";
        process_.kill();
        process_.waitForFinished(1000);
    }
}

void PhoneProcess::stopped() {
    forgive_.stop();
    // A deliberate stop restarts nothing, and a second notice while a countdown runs neither
    // counts twice nor restarts the timer.
    if (stopping_ || restart_.isActive()) return;
    ++stopsInARow_;
    // E.g. a third stop in a row sets secondsLeft_ to 4.
    secondsLeft_ = int(restartDelay(stopsInARow_).count());
    qCWarning(lcApp).noquote() << QStringLiteral("the phone program stopped%1; starting it again in %2 s")
                                      .arg(failure_.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(failure_))
                                      .arg(secondsLeft_);
    restart_.start();
    Q_EMIT changed();
}

void PhoneProcess::tick() {
    // With secondsLeft_ at 4 the ticks show 3, 2 and 1, and the fourth calls start(), which stops
    // this timer.
    if (--secondsLeft_ > 0) {
        Q_EMIT changed();
        return;
    }
    start();
}

QString PhoneProcess::lineText() const {
    if (!restart_.isActive()) return {};
    return tr("Line: the phone program stopped; starting it again in %1 s").arg(secondsLeft_);
}

}  // namespace tolvane
