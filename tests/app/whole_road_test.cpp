// The whole road in one run: a private session bus, the Skype client
// stand-in as its own program, and the record server's window. Both Skype
// buttons are clicked; the stand-in's own output shows what reached it.
#include "PrivateSessionBus.h"
#include "app/errorbox.h"
#include "app/servermain.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>

#include <algorithm>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// build/bin/skype-standin; its standard output lines are kept.
class Standin {
public:
    Standin()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) lines_.push_back(process_.readLine().chopped(1).toStdString());
        });
        process_.start(QStringLiteral(TOLVANE_SKYPE_STANDIN), {QStringLiteral("--exit-on-eof")});
    }
    ~Standin()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }
    bool started() { return process_.waitForStarted(); }
    bool running() const { return process_.state() == QProcess::Running; }
    bool printed(const std::string &line) const
    {
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    bool printedSomething(const std::string &part) const
    {
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string &l) { return l.find(part) != l.npos; });
    }

private:
    QProcess process_;
    std::vector<std::string> lines_;
};

TEST(WholeRoad, AttachAndDialReachTheStandin)
{
    tolvane::test::TempDataHome home;
    tolvane::test::ErrorRecorder recorder;
    Standin standin;
    ASSERT_TRUE(standin.started());
    ASSERT_TRUE(tolvane::test::waitFor([&] { return !standin.running() || standin.printedSomething("ready"); },
                                       30s));
    ASSERT_TRUE(standin.running());

    tolvane::ServerSettings settings; // the program's own window-message layer
    settings.port = 0;
    tolvane::TfrmServer w(settings);
    w.show();
    ASSERT_TRUE(recorder.boxes().empty());

    w.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    ASSERT_TRUE(tolvane::test::waitFor([&] { return standin.printed("<< PROTOCOL 4"); }, 30s));
    EXPECT_TRUE(standin.printed("<< NAME TSkypeControl"));

    EXPECT_EQ(w.findChild<QComboBox *>(QStringLiteral("ComboBox2"))->currentText(), QStringLiteral("echo123"));
    w.findChild<QPushButton *>(QStringLiteral("Button2"))->click();
    EXPECT_TRUE(tolvane::test::waitFor([&] { return standin.printed("<< CALL echo123"); }, 30s));

    QFile history(home.historyPath());
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_EQ(history.readAll(), QByteArray("echo123\r\n"));
    EXPECT_TRUE(recorder.boxes().empty());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // libdbus reads the bus address once per process: start the bus first.
    tolvane_test::PrivateSessionBus bus;
    tolvane::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
