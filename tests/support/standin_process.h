// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// build/bin/skype-standin as a separate program for a test; the lines of its
// transcript ("<< TEXT" received, ">> TEXT" sent, "# ..." notices) are kept.

#include "tests/support/process_until.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace tolvane::testing {

class StandinProcess {
public:
    explicit StandinProcess(const QString& program, QStringList arguments = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) lines_.push_back(process_.readLine().chopped(1).toStdString());
        });
        // It ends when the test closes its standard input.
        arguments << QStringLiteral("--exit-on-eof");
        process_.start(program, arguments);
    }
    ~StandinProcess() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // Started, its API window announced, and still running.
    bool Ready() {
        return process_.waitForStarted() && ProcessUntil([this] { return !Running() || PrintedPart("ready"); }) &&
               Running();
    }
    bool Running() const { return process_.state() == QProcess::Running; }
    const std::vector<std::string>& Lines() const { return lines_; }
    bool Printed(const std::string& line) const {
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    bool PrintedPart(const std::string& part) const {
        return std::any_of(lines_.begin(), lines_.end(), [&](const auto& l) { return l.find(part) != l.npos; });
    }
    // A line typed on its standard input: sent to the attached program.
    void Type(const std::string& line) {
        process_.write(QByteArray::fromStdString(line + "\n"));
        process_.waitForBytesWritten(10000);
    }
    // Waits for a sent text beginning with `start`, and returns the rest of it.
    std::string Sent(const std::string& start) {
        const std::string prefix = ">> " + start;
        std::string rest = "(none)";
        ProcessUntil([&] {
            for (const auto& l : lines_)
                if (l.starts_with(prefix)) return rest = l.substr(prefix.size()), true;
            return false;
        });
        return rest;
    }

private:
    QProcess process_;
    std::vector<std::string> lines_;
};

}  // namespace tolvane::testing
