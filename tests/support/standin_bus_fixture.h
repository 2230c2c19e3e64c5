// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// build/bin/skype-standin as a separate program on a private session bus,
// and this test program as the component's side of it, attached through the
// bus backend. The stand-in's standard output is kept.

#include "desktop/dbus/session_bus_window_system.h"
#include "tests/support/private_session_bus.h"
#include "tools/skype-standin/copy_data_text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tolvane::testing {

// The fixtures drive the stand-in's own types.
using namespace ::tolvane::phone;

class StandinOnTheBus : public ::testing::Test {
protected:
    // One bus for the whole test program: libdbus keeps the first session
    // bus address of a process. It ends with the program.
    static void SetUpTestSuite() {
        if (!bus) bus = std::make_unique<tolvane::testing::PrivateSessionBus>();
    }

    void SetUp() override {
        windows = std::make_unique<desktop::SessionBusWindowSystem>();
        discover = windows->RegisterWindowMessageA("SkypeControlAPIDiscover");
        attach = windows->RegisterWindowMessageA("SkypeControlAPIAttach");
        windows->InstallHook([this](desktop::TMessage& m) {
            if (m.Msg == attach) {
                attaches.push_back({m.WParam, m.LParam});
                m.Result = 1;
                return true;
            }
            if (m.Msg == desktop::WM_COPYDATA && m.LParam != 0) {
                texts.push_back(ReadCopyDataText(*reinterpret_cast<const desktop::COPYDATASTRUCT*>(m.LParam)));
                m.Result = 1;
                if (onText) onText(texts.back());
                return true;
            }
            return false;
        });
    }

    // Starts the stand-in and waits until its API window is up.
    void StartStandin(const QStringList& arguments = {}) {
        process.setProgram(QStringLiteral(STANDIN_PROGRAM));
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
        ASSERT_TRUE(WaitFor([&] { return ApiWindowFromOutput() != 0; })) << Output();
    }

    void AttachToStandin() {
        windows->SendMessageA(desktop::HWND_BROADCAST, discover, windows->ApplicationWindow(), 0);
        ASSERT_TRUE(WaitFor([&] { return !attaches.empty(); })) << Output();
        ASSERT_EQ(attaches.size(), 1u);
        ASSERT_EQ(attaches[0].status, 0);
    }

    void TearDown() override {
        windows.reset();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(30000);
        }
    }

    // Handles messages and reads the stand-in's output until `done`; false
    // if that does not happen within a generous bound (a hang, not a speed test).
    bool WaitFor(const std::function<bool()>& done) {
        QDeadlineTimer deadline(60000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            process.waitForReadyRead(10);
            output += process.readAllStandardOutput().toStdString();
        }
        return true;
    }

    std::string Output() const { return output; }
    bool OutputHasLine(const std::string& line) const {
        return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
    }

    // The handle in "# API window 0x... ready".
    desktop::HWND ApiWindowFromOutput() const {
        const std::string marker = "# API window 0x";
        const auto at = output.find(marker);
        if (at == std::string::npos || output.find('\n', at) == std::string::npos) return 0;
        return static_cast<desktop::HWND>(std::stoul(output.substr(at + marker.size(), 8), nullptr, 16));
    }

    desktop::LRESULT Send(desktop::HWND to, std::string_view text) {
        const CopyDataFrame frame(text);
        return windows->SendMessageA(to, desktop::WM_COPYDATA, windows->ApplicationWindow(), frame.LParam());
    }

    struct Attach {
        desktop::HWND window;
        desktop::LPARAM status;
    };

    static inline std::unique_ptr<tolvane::testing::PrivateSessionBus> bus;
    QProcess process;
    std::string output;
    std::unique_ptr<desktop::SessionBusWindowSystem> windows;
    desktop::UINT discover = 0;
    desktop::UINT attach = 0;
    std::vector<Attach> attaches;
    std::vector<std::string> texts;
    // Called with each text as it comes, before the stand-in has its answer.
    std::function<void(const std::string&)> onText;
};

}  // namespace tolvane::testing
