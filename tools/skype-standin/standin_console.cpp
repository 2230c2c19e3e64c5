// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/standin_console.h"

#include "tools/skype-standin/transcript.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane::phone {

StandinConsole::StandinConsole(SendLine send, bool exitOnEndOfInput, QObject* parent)
    : QObject(parent), send_(std::move(send)), exitOnEndOfInput_(exitOnEndOfInput) {
    // A reader that went away must not kill us; the lines are simply lost.
    std::signal(SIGPIPE, SIG_IGN);

    if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
        EndOfInput();
        return;
    }
    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, &StandinConsole::ReadInput);
}

StandinConsole::~StandinConsole() = default;

void StandinConsole::Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Each notifier activation reads at most 4096 bytes once. A line cut off at the end of a read
// stays in the splitter until a later read supplies the rest of it.
void StandinConsole::ReadInput() {
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    // An interrupted or would-block read is not end of input. Return and wait for the next
    // activation.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // Zero bytes means end of file, and any other failed read is treated the same way. The
    // notifier is switched off so it stops firing, and whatever the splitter still holds is sent
    // before the end-of-input notice.
    if (n <= 0) {
        input_->setEnabled(false);
        for (const auto& line : splitter_.Finish()) send_(line);
        EndOfInput();
        return;
    }
    for (const auto& line : splitter_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) send_(line);
}

void StandinConsole::EndOfInput() {
    if (exitOnEndOfInput_) {
        Print(NoticeLine("end of standard input; exiting"));
        QCoreApplication::quit();
    } else {
        Print(NoticeLine("end of standard input; still running"));
    }
}

}  // namespace tolvane::phone
