// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/quit_signals.h"

#include "common/error.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane {

namespace {
// A signal handler may do next to nothing: it writes the signal's number
// into a socket pair, and the event loop reads it on the GUI thread.
int signalPair[2] = {-1, -1};

// write() is async-signal-safe; errno is saved and restored so the interrupted code still sees its
// own.
extern "C" void onQuitSignal(int signal) {
    const int saved = errno;
    // Signal numbers fit in one byte, so each signal is exactly one byte on the pair.
    const unsigned char number = static_cast<unsigned char>(signal);
    // The write end is non-blocking: when the pair is full, the byte is dropped instead of the
    // handler hanging, and the bytes already queued still wake the notifier.
    [[maybe_unused]] const auto written = ::write(signalPair[1], &number, 1);
    errno = saved;
}

const int kSignals[] = {SIGINT, SIGTERM};
}  // namespace

QuitOnSignals::QuitOnSignals(QObject* parent, bool watchHangUp) : QObject(parent), watchHangUp_(watchHangUp) {
    // A stream socket keeps the bytes in the order the signals came.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPair) != 0)
        throw Error(std::string("Cannot watch for SIGINT and SIGTERM: ") + std::strerror(errno));
    // The notifier belongs to this object and fires on the event loop of the thread that created
    // it.
    notifier_ = new QSocketNotifier(signalPair[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignals::takeSignals);

    // Handlers are installed only after the pair and notifier exist, so a signal arriving at once
    // finds a write end.
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &action, nullptr);
    if (watchHangUp_) ::sigaction(SIGHUP, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
    // Default handling returns before the pair is closed, so no handler writes to a closed
    // descriptor.
    for (int s : kSignals) std::signal(s, SIG_DFL);
    if (watchHangUp_) std::signal(SIGHUP, SIG_DFL);
    // The notifier goes before its descriptor is closed.
    delete notifier_;
    for (int& fd : signalPair) {
        ::close(fd);
        fd = -1;
    }
}

void QuitOnSignals::takeSignals() {
    unsigned char numbers[16];
    ssize_t n;
    bool quit = false;
    // Reading goes on until read returns 0 or -1 (EAGAIN on the empty non-blocking end), so one
    // activation takes every pending signal.
    while ((n = ::read(signalPair[0], numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < n; ++i) {
            // With SIGHUP then SIGTERM queued, hangUp() is emitted, then received(SIGTERM), and
            // only then is quit requested.
            if (numbers[i] == SIGHUP) {
                Q_EMIT hangUp();
                continue;
            }
            quit = true;
            Q_EMIT received(numbers[i]);
        }
    // Quit is asked once, after every signal in the batch has been emitted.
    if (quit) QCoreApplication::quit();
}

}  // namespace tolvane
