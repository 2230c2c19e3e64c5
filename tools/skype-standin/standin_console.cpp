// SPDX-License-Identifier: GPL-3.0-or-later

#include "standin_console.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "transcript.h"

namespace standin {
namespace {

// Self-pipe: the signal handler only writes a byte; the event loop does the rest.
int signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

StandinConsole::StandinConsole(SendLine send, bool exitOnEndOfInput, QObject* parent)
    : QObject(parent), send_(std::move(send)), exitOnEndOfInput_(exitOnEndOfInput) {
    // A reader that went away must not kill us; the lines are simply lost.
    std::signal(SIGPIPE, SIG_IGN);

    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        signals_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(signals_, &QSocketNotifier::activated, this, &StandinConsole::OnSignal);
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }

    if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
        EndOfInput();
        return;
    }
    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, &StandinConsole::ReadInput);
}

StandinConsole::~StandinConsole() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

void StandinConsole::Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void StandinConsole::ReadInput() {
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        input_->setEnabled(false);
        for (const auto& line : splitter_.Finish()) send_(line);
        EndOfInput();
        return;
    }
    for (const auto& line : splitter_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) send_(line);
}

void StandinConsole::OnSignal() {
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {}
    Print(NoticeLine("signal received; exiting"));
    QCoreApplication::quit();
}

void StandinConsole::EndOfInput() {
    if (exitOnEndOfInput_) {
        Print(NoticeLine("end of standard input; exiting"));
        QCoreApplication::quit();
    } else {
        Print(NoticeLine("end of standard input; still running"));
    }
}

}  // namespace standin
