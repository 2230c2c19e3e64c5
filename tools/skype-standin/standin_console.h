// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The stand-in's terminal side: prints each line on standard output at once,
// sends each line read from standard input, and ends the event loop at end
// of input when asked to.

#include "tools/skype-standin/line_splitter.h"

#include <QObject>

#include <functional>
#include <string>

class QSocketNotifier;

namespace tolvane::phone {

class StandinConsole : public QObject {
    Q_OBJECT
public:
    using SendLine = std::function<void(const std::string& line)>;

    StandinConsole(SendLine send, bool exitOnEndOfInput, QObject* parent = nullptr);
    ~StandinConsole() override;

    // Writes one line and flushes it.
    static void Print(const std::string& line);

private slots:
    void ReadInput();

private:
    void EndOfInput();

    SendLine send_;
    bool exitOnEndOfInput_;
    LineSplitter splitter_;
    QSocketNotifier* input_ = nullptr;
};

}  // namespace tolvane::phone
