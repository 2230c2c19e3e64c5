// build/bin/skype-standin as a separate program on a private session bus,
// driven from here through the bus backend as the component would drive it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CopyDataText.h"
#include "PrivateSessionBus.h"
#include "Transcript.h"
#include "desktop/dbus/SessionBusWindowSystem.h"

namespace standin {
namespace {

class StandinOnTheBus : public testing::Test {
protected:
    // One bus for the suite: libdbus keeps the first session bus address of a process.
    static void SetUpTestSuite() { bus = std::make_unique<tolvane_test::PrivateSessionBus>(); }
    static void TearDownTestSuite() { bus.reset(); }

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

    static inline std::unique_ptr<tolvane_test::PrivateSessionBus> bus;
    QProcess process;
    std::string output;
    std::unique_ptr<desktop::SessionBusWindowSystem> windows;
    desktop::UINT discover = 0;
    desktop::UINT attach = 0;
    std::vector<Attach> attaches;
    std::vector<std::string> texts;
};

TEST_F(StandinOnTheBus, AttachesAndAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartStandin());
    ASSERT_NO_FATAL_FAILURE(AttachToStandin());
    const desktop::HWND api = attaches[0].window;
    EXPECT_EQ(api, ApiWindowFromOutput());

    EXPECT_EQ(Send(api, "PING"), 1);
    ASSERT_TRUE(WaitFor([&] { return texts.size() >= 1; })) << Output();
    EXPECT_EQ(texts, std::vector<std::string>{"PONG"});

    texts.clear();
    EXPECT_EQ(Send(api, "CALL echo123"), 1);
    ASSERT_TRUE(WaitFor([&] { return texts.size() >= 3; })) << Output();
    EXPECT_EQ(texts,
              (std::vector<std::string>{"CALL 1 STATUS UNPLACED", "CALL 1 STATUS ROUTING", "CALL 1 STATUS RINGING"}));

    // A line on its standard input reaches the attached program as a text.
    texts.clear();
    process.write("CALL 1 STATUS INPROGRESS\n");
    ASSERT_TRUE(WaitFor([&] { return !texts.empty(); })) << Output();
    EXPECT_EQ(texts, std::vector<std::string>{"CALL 1 STATUS INPROGRESS"});

    ASSERT_TRUE(WaitFor([&] { return OutputHasLine(">> CALL 1 STATUS INPROGRESS"); })) << Output();
    process.terminate();  // SIGTERM: a clean exit
    ASSERT_TRUE(WaitFor([&] { return process.state() == QProcess::NotRunning; })) << Output();
    output += process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    for (const char* line : {"<< PING", ">> PONG", "<< CALL echo123", ">> CALL 1 STATUS RINGING"})
        EXPECT_TRUE(OutputHasLine(line)) << line << "\n" << Output();
}

TEST_F(StandinOnTheBus, KeepsRunningWhenStandardInputEnds) {
    ASSERT_NO_FATAL_FAILURE(StartStandin());
    process.closeWriteChannel();
    ASSERT_TRUE(WaitFor([&] { return OutputHasLine("# end of standard input; still running"); })) << Output();
    ASSERT_NO_FATAL_FAILURE(AttachToStandin());
    EXPECT_EQ(Send(attaches[0].window, "GET CURRENTUSERHANDLE"), 1);
    ASSERT_TRUE(WaitFor([&] { return !texts.empty(); })) << Output();
    EXPECT_EQ(texts, std::vector<std::string>{"CURRENTUSERHANDLE tolvane.operator"});
}

TEST_F(StandinOnTheBus, ExitsAtEndOfInputWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(StartStandin({"--exit-on-eof"}));
    process.closeWriteChannel();
    ASSERT_TRUE(WaitFor([&] { return process.state() == QProcess::NotRunning; })) << Output();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

// Replies sent while this side still waits in its send: the bus backend must
// deliver them to us meanwhile, as Windows does.
TEST_F(StandinOnTheBus, RepliesWhileTheCommandIsHandled) {
    ASSERT_NO_FATAL_FAILURE(StartStandin({"--replies", "during", "--protocol", "3"}));
    ASSERT_NO_FATAL_FAILURE(AttachToStandin());
    // Each reply is already here when the send returns.
    EXPECT_EQ(Send(attaches[0].window, "PROTOCOL 4"), 1);
    EXPECT_EQ(texts, std::vector<std::string>{"PROTOCOL 3"});
    EXPECT_EQ(Send(attaches[0].window, "PING"), 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"PROTOCOL 3", "PONG"}));
}

}  // namespace
}  // namespace standin

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
