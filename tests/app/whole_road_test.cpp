// The whole road in one run: a private session bus, the Skype client
// stand-in as its own program, and the record server's window. Both Skype
// buttons are clicked; the stand-in's own output shows what reached it.
#include "PrivateSessionBus.h"
#include "StandinProcess.h"
#include "app/errorbox.h"
#include "app/servermain.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPushButton>

using namespace std::chrono_literals;

namespace {

TEST(WholeRoad, AttachAndDialReachTheStandin)
{
    tolvane::test::TempDataHome home;
    tolvane::test::ErrorRecorder recorder;
    test_support::StandinProcess standin(QStringLiteral(TOLVANE_SKYPE_STANDIN));
    ASSERT_TRUE(standin.Ready()) << "the stand-in did not get ready";

    tolvane::ServerSettings settings; // the program's own window-message layer
    settings.port = 0;
    tolvane::TfrmServer w(settings);
    w.show();
    ASSERT_TRUE(recorder.boxes().empty());

    w.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    ASSERT_TRUE(tolvane::test::waitFor([&] { return standin.Printed("<< PROTOCOL 4"); }, 30s));
    EXPECT_TRUE(standin.Printed("<< NAME TSkypeControl"));

    EXPECT_EQ(w.findChild<QComboBox *>(QStringLiteral("ComboBox2"))->currentText(), QStringLiteral("echo123"));
    w.findChild<QPushButton *>(QStringLiteral("Button2"))->click();
    EXPECT_TRUE(tolvane::test::waitFor([&] { return standin.Printed("<< CALL echo123"); }, 30s));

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
