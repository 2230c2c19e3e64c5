// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road in one run: a private session bus, the Skype client
// stand-in as its own program, and the record server's window. Both Skype
// buttons are clicked; the stand-in's own output shows what reached it.
#include "app/error_box.h"
#include "app/program_config.h"
#include "app/servermain.h"
#include "tests/support/app_support.h"
#include "tests/support/kamailio_process.h"
#include "tests/support/notification_server.h"
#include "tests/support/sipp_process.h"
#include "tests/support/standin_process.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>

using namespace std::chrono_literals;

namespace {

TEST(WholeRoad, AttachAndDialReachTheStandin) {
    // TempDataHome gives the run its own data directory, whose history file is read back at the
    // end. ErrorRecorder collects every error box the window would show, so the test can require
    // that none appeared.
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    // The standin program is started, and must be ready, before the window exists, because Step 1
    // only looks for a client that already answers on the bus.
    tolvane::testing::StandinProcess standin(QStringLiteral(TOLVANE_SKYPE_STANDIN));
    ASSERT_TRUE(standin.Ready()) << "the stand-in did not get ready";

    tolvane::ServerSettings settings;  // the program's own window-message layer
    // Port 0 leaves the record service's port to the system, so the run does not need any fixed
    // port to be free.
    settings.port = 0;
    tolvane::TfrmServer w(settings);
    w.show();
    // Neither construction nor show raised an error box.
    ASSERT_TRUE(recorder.boxes().empty());

    // Button1 is Step 1, attaching. In the standin's output, lines starting with << are what it
    // received, so "<< PROTOCOL 4" shows the attach reached it; the client name TSkypeControl is
    // checked next.
    w.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    ASSERT_TRUE(tolvane::testing::waitFor([&] { return standin.Printed("<< PROTOCOL 4"); }, 30s));
    EXPECT_TRUE(standin.Printed("<< NAME TSkypeControl"));

    // With an empty history the name list holds no items, yet the box keeps its stored text
    // echo123, which Button2 then dials.
    EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->currentText(), QStringLiteral("echo123"));
    w.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    EXPECT_TRUE(tolvane::testing::waitFor([&] { return standin.Printed("<< CALL echo123"); }, 30s));

    // Dialling appended the name to the history with a CR LF ending. The file started empty, so
    // these nine bytes are its whole content.
    QFile history(home.historyPath());
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_EQ(history.readAll(), QByteArray("echo123\r\n"));
    EXPECT_TRUE(recorder.boxes().empty());
}

// [phone] names a domain: the window starts skype-standin itself, attaches
// to it, starts it again after a kill -9 (saying so on the line) and ends it
// with the window.
TEST(WholeRoad, TheWindowStartsItsPhoneAndKeepsItRunning) {
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    tolvane::ServerSettings settings;
    settings.port = 0;
    // The window starts its own phone from this directory, the one holding the skype-standin
    // executable.
    settings.phoneDirectory = QFileInfo(QStringLiteral(TOLVANE_SKYPE_STANDIN)).absolutePath();
    settings.configuration =
        std::make_shared<const tolvane::config::Configuration>(tolvane::config::Configuration::fromFiles(
            tolvane::programKeyTable(), tolvane::config::ConfigFile::parse(QStringLiteral("/etc/t.conf"), {}),
            tolvane::config::ConfigFile::parse(
                QStringLiteral("t.conf"),
                QStringLiteral("[phone]\ndomain = 127.0.0.1:%1\n").arg(tolvane::testing::FreeUdpPort()).toUtf8())));
    // Declared outside the block, so the phone's last process id survives the window and can be
    // probed after the window is destroyed.
    qint64 first = 0;
    {
        // The block bounds the window's life: its end destroys the window, which must end the
        // phone it started.
        tolvane::TfrmServer w(settings);
        w.show();
        const auto text = [&](const char* label) { return w.findChild<QLabel*>(QString::fromLatin1(label))->text(); };
        // The message after << is evaluated only when the assertion fails, so boxes()[0] is read
        // only when at least one box exists.
        ASSERT_TRUE(recorder.boxes().empty()) << recorder.boxes()[0].text.toStdString();
        ASSERT_NE(w.phone(), nullptr);
        // processId() stays 0 until the phone's process runs, hence the wait for a positive id.
        ASSERT_TRUE(tolvane::testing::waitFor([&] { return w.phone()->processId() > 0; }));
        // Label14 is where the no-account advice goes; with a domain set it stays empty.
        EXPECT_TRUE(text("Label14").isEmpty());
        first = w.phone()->processId();
        // Attached once it answers on the bus.
        ASSERT_TRUE(tolvane::testing::waitFor(
            [&] {
                // A try returns at once if Label8 already says Attached. Otherwise it presses Step
                // 1 and gives that press 2 s. The outer wait repeats tries for up to 30 s, since
                // the freshly started phone may not answer the first presses.
                if (text("Label8").startsWith(QLatin1String("Attached"))) return true;
                w.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
                return tolvane::testing::waitFor([&] { return text("Label8").startsWith(QLatin1String("Attached")); },
                                                 2s);
            },
            30s))
            << text("Label8").toStdString();

        // SIGKILL gives the phone no chance to exit in order; kill returns 0 when the signal was
        // delivered.
        ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
        EXPECT_TRUE(tolvane::testing::waitFor(
            [&] {
                // Label10 is the line's status; the exact text includes the 1 s delay before the
                // restart.
                return text("Label10") == QStringLiteral("Line: the phone program stopped; starting it again in 1 s");
            },
            10s))
            << text("Label10").toStdString();
        // A restart shows as a running process whose id differs from the killed one. first then
        // takes the new id, which the window must end.
        ASSERT_TRUE(tolvane::testing::waitFor(
            [&] { return w.phone()->processId() > 0 && w.phone()->processId() != first; }, 10s));
        first = w.phone()->processId();
        // Once the phone runs again, the line no longer reports the stop.
        EXPECT_FALSE(text("Label10").startsWith(QLatin1String("Line: the phone program stopped")));
    }
    // Closing the window ended it.
    EXPECT_NE(::kill(pid_t(first), 0), 0) << "the phone outlived the window";
}

TEST(WholeRoad, WithoutAPhoneAccountThePageSaysHowToSetOneUp) {
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    tolvane::ServerSettings settings;
    settings.port = 0;
    // A configuration built from the key table alone has no [phone] group, so the window has no
    // phone account.
    settings.configuration = std::make_shared<const tolvane::config::Configuration>(tolvane::programKeyTable());
    tolvane::TfrmServer w(settings);
    // The window is never shown here: the missing phone and the advice are both settled during
    // construction.
    EXPECT_EQ(w.phone(), nullptr);
    const QString advice = w.findChild<QLabel*>(QStringLiteral("Label14"))->text();
    EXPECT_TRUE(advice.startsWith(QLatin1String("No phone account: set domain and account_file in the [phone] group")))
        << advice.toStdString();
}

// The doctor calls back and gives up; the line goes down: typed on the
// stand-in's standard input as its client would announce them, and shown
// on the page.
TEST(WholeRoad, CallInMissedAndLineDown) {
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    tolvane::testing::StandinProcess standin(QStringLiteral(TOLVANE_SKYPE_STANDIN));
    ASSERT_TRUE(standin.Ready()) << "the stand-in did not get ready";
    tolvane::ServerSettings settings;
    settings.port = 0;
    tolvane::TfrmServer w(settings);
    w.show();
    const auto text = [&](const char* label) { return w.findChild<QLabel*>(QString::fromLatin1(label))->text(); };
    w.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    // After attaching, the standin announces >> CONNSTATUS ONLINE (>> marks what it sent), and the
    // window turns that into the registered line text.
    ASSERT_TRUE(tolvane::testing::waitFor([&] { return standin.Printed(">> CONNSTATUS ONLINE"); }, 30s));
    EXPECT_TRUE(tolvane::testing::waitFor(
        [&] { return text("Label10") == QStringLiteral("Line: registered with the telephone provider."); }, 30s));

    // Typed on the standin's standard input in the order a client announces a call: its type, the
    // caller's number, then RINGING.
    for (const char* line :
         {"CALL 41 TYPE INCOMING_PSTN", "CALL 41 PARTNER_HANDLE +3215550100", "CALL 41 STATUS RINGING"})
        standin.Type(line);
    EXPECT_TRUE(tolvane::testing::waitFor(
        [&] { return text("Label11") == QStringLiteral("Incoming call from +3215550100"); }, 30s))
        << text("Label11").toStdString();
    // Button9 is enabled while the call rings and is disabled again once the call is missed.
    EXPECT_TRUE(w.findChild<QPushButton*>(QStringLiteral("Button9"))->isEnabled());
    // PARTNER_HANDLE came before RINGING, so the window already knew the caller and must not ask
    // for it with GET CALL 41.
    EXPECT_FALSE(standin.PrintedPart("<< GET CALL 41")) << "the client had told who calls";

    standin.Type("CALL 41 STATUS MISSED");
    // The missed text ends with a time, so only its start is compared.
    EXPECT_TRUE(tolvane::testing::waitFor(
        [&] { return text("Label11").startsWith(QLatin1String("Missed call from +3215550100 at ")); }, 30s))
        << text("Label11").toStdString();
    EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("Button9"))->isEnabled());

    // Going offline changes only the line label; Label8 still shows the attachment.
    standin.Type("CONNSTATUS OFFLINE");
    EXPECT_TRUE(tolvane::testing::waitFor(
        [&] { return text("Label10") == QStringLiteral("Line: not registered with the telephone provider."); }, 30s));
    EXPECT_EQ(text("Label8"), QStringLiteral("Attached to Skype (protocol 4)."));
    EXPECT_TRUE(recorder.boxes().empty());
}

// Step 2 becomes a real SIP call: TSkypeControl -> bus -> stand-in ->
// liblinphone -> sipp, which answers; the call's progress comes back as the
// API's notifications, and ends with a BYE when the stand-in ends.
TEST(WholeRoad, DialPlacesARealSipCall) {
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    // sipp runs its built-in uas scenario, answering the call it receives.
    tolvane::testing::SippProcess sipp;
    ASSERT_TRUE(sipp.Start({QStringLiteral("-sn"), QStringLiteral("uas")}));
    QTemporaryDir audio;  // audio to a file: the host's sound device stays out of it
    {
        // --sip-domain sends the standin's calls to sipp, and --audio-sink writes the received
        // audio to a file in the temporary directory.
        tolvane::testing::StandinProcess standin(
            QStringLiteral(TOLVANE_SKYPE_STANDIN),
            {QStringLiteral("--sip-domain"), sipp.Address(), QStringLiteral("--audio-sink"),
             audio.filePath(QStringLiteral("received.wav"))});
        ASSERT_TRUE(standin.Ready()) << "the stand-in did not get ready";
        // Waiting for this line ensures the standin is in its liblinphone mode before the window
        // attaches.
        ASSERT_TRUE(
            tolvane::testing::waitFor([&] { return standin.PrintedPart("# SIP calls through liblinphone"); }, 30s));

        tolvane::ServerSettings settings;
        settings.port = 0;
        tolvane::TfrmServer w(settings);
        w.show();
        w.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        ASSERT_TRUE(tolvane::testing::waitFor([&] { return standin.Printed("<< PROTOCOL 4"); }, 30s));
        w.findChild<QPushButton*>(QStringLiteral("Button2"))->click();

        // Sent to the program and taken by it (else the stand-in says so).
        auto transcript = [&] {
            // Joins every line the standin printed, for the failure messages below.
            std::string all;
            for (const auto& line : standin.Lines()) all += line + "\n";
            return all;
        };
        // INPROGRESS means sipp answered. If it never comes, the whole standin output and sipp's
        // messages are printed.
        ASSERT_TRUE(tolvane::testing::waitFor([&] { return standin.Printed(">> CALL 1 STATUS INPROGRESS"); }, 30s))
            << transcript() << sipp.Messages();
        // The earlier steps of the call must all have been announced on the way to INPROGRESS.
        for (const char* line :
             {"<< CALL echo123", ">> CALL 1 STATUS UNPLACED", ">> CALL 1 STATUS ROUTING", ">> CALL 1 STATUS RINGING"})
            EXPECT_TRUE(standin.Printed(line)) << line;
        // "did not take" appears in the standin's output when the window refuses a notification.
        EXPECT_FALSE(standin.PrintedPart("did not take")) << "the program refused a notification";
        // sipp received an INVITE whose request URI names echo123 at sipp's own address.
        EXPECT_NE(sipp.Messages().find("INVITE sip:echo123@" + sipp.Address().toStdString()), std::string::npos);
    }
    // At the block's end the window was destroyed first and the standin after it, in reverse order
    // of declaration. sipp exiting with 0 means its scenario ran to its end.
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
    EXPECT_NE(sipp.Messages().find("BYE sip:"), std::string::npos);
    EXPECT_TRUE(recorder.boxes().empty());
}

// The window with [phone] as `phone` says (the domain, and what else).
tolvane::ServerSettings phoneSettings(const QString& phone) {
    // Same settings as in TheWindowStartsItsPhoneAndKeepsItRunning, except that the caller
    // supplies the [phone] body: passing "domain = h:1\n" gives the user file "[phone]\ndomain =
    // h:1\n".
    tolvane::ServerSettings settings;
    settings.port = 0;
    settings.phoneDirectory = QFileInfo(QStringLiteral(TOLVANE_SKYPE_STANDIN)).absolutePath();
    settings.configuration =
        std::make_shared<const tolvane::config::Configuration>(tolvane::config::Configuration::fromFiles(
            tolvane::programKeyTable(), tolvane::config::ConfigFile::parse(QStringLiteral("/etc/t.conf"), {}),
            tolvane::config::ConfigFile::parse(QStringLiteral("t.conf"), ("[phone]\n" + phone).toUtf8())));
    return settings;
}

// Presses Step 1 until the phone the window started answers.
bool attachToItsPhone(tolvane::TfrmServer& w) {
    const auto attached = [&] {
        return w.findChild<QLabel*>(QStringLiteral("Label8"))->text().startsWith(QLatin1String("Attached"));
    };
    // Each try presses Step 1 only when the window is not yet attached, then waits up to 2 s.
    // Tries repeat for up to 30 s, because the phone the window just started may not answer the
    // first presses.
    return tolvane::testing::waitFor(
        [&] {
            if (attached()) return true;
            w.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
            return tolvane::testing::waitFor(attached, 2s);
        },
        30s);
}

bool haveSoundDevice() {
    // QDir::System is needed for the listing to include device nodes; any pcmC* entry under
    // /dev/snd counts as a sound device.
    return !QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcmC*")}, QDir::System).isEmpty();
}

// A wrong password at a real registrar (Kamailio, digest authentication):
// the line says so in plain words, and, on a machine without a sound
// device, that calls carry no audio.
TEST(WholeRoad, ARefusedPasswordAndNoSoundDeviceAreOnTheLine) {
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    QTemporaryDir dir;
    QProcess openssl;
    // Creates a self-signed certificate for localhost, valid two days, with an unencrypted key
    // (-nodes). Both files go into the temporary directory for Kamailio.
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
         QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
         QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem"))});
    // Allows up to 60 s for the key generation.
    ASSERT_TRUE(openssl.waitForFinished(60000));
    tolvane::testing::KamailioProcess kamailio;
    // On failure, Kamailio's log is printed.
    ASSERT_TRUE(kamailio.Start(dir.filePath(QStringLiteral("cert.pem")), dir.filePath(QStringLiteral("key.pem"))))
        << kamailio.Log();
    const QString registrar = QStringLiteral("127.0.0.1:%1").arg(kamailio.Port());
    QFile account(dir.filePath(QStringLiteral("account")));
    ASSERT_TRUE(account.open(QIODevice::WriteOnly));
    // The account file holds a password, so it is made readable and writable by its owner only
    // before anything is written to it.
    account.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // A single account line: alice at the registrar, with a password other than hers, so the
    // registrar refuses the registration.
    account.write(QStringLiteral("<sip:alice@%1>;auth_pass=not-her-password\n").arg(registrar).toUtf8());
    account.close();

    // The [phone] group names the registrar as the domain and gives the account file by its
    // absolute path.
    tolvane::TfrmServer w(phoneSettings(
        QStringLiteral("domain = %1\naccount_file = %2\n").arg(registrar, QFileInfo(account).absoluteFilePath())));
    w.show();
    ASSERT_TRUE(recorder.boxes().empty()) << recorder.boxes()[0].text.toStdString();
    ASSERT_TRUE(attachToItsPhone(w));
    const auto line = [&] { return w.findChild<QLabel*>(QStringLiteral("Label10"))->text(); };
    // Down, or trying again after its back-off: either way the line says why.
    const QString cause =
        QStringLiteral("the provider refused the user name or password of sip:alice@%1.").arg(registrar);
    // True when the line is either down or waiting to retry, and in both cases names the refused
    // credentials.
    const auto saysWhy = [&] {
        const QString l = line();
        return (l.startsWith(QStringLiteral("Line: not registered: ")) ||
                l.startsWith(QStringLiteral("Line: registering again… Last try: "))) &&
               l.contains(cause);
    };
    ASSERT_TRUE(tolvane::testing::waitFor(saysWhy, 30s)) << line().toStdString();
    // With a sound device present, there is no audio warning to wait for.
    if (haveSoundDevice()) return;
    // The phone tells the sound device apart from the line: it may come second.
    EXPECT_TRUE(tolvane::testing::waitFor(
        [&] { return line().endsWith(cause + QStringLiteral(" No sound device: calls carry no audio.")); }, 10s))
        << line().toStdString();
}

// The doctor calls back while the operator is on the other page: the
// notification offers Answer, and choosing it answers the real SIP call.
TEST(WholeRoad, ACallBackAnsweredFromTheNotification) {
    // Skipped rather than failed where the notification server cannot run.
    if (!tolvane::testing::NotificationServer::Installed())
        GTEST_SKIP() << "dunst or Xvfb is missing (Debian: dunst, xvfb; installed by scripts/deps)";
    tolvane::testing::NotificationServer notifications;
    ASSERT_TRUE(notifications.Ready()) << "dunst did not start";
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    // The phone listens on this free UDP port, and sipp calls it there; the domain gets a second
    // free port.
    const QString us = QStringLiteral("127.0.0.1:%1").arg(tolvane::testing::FreeUdpPort());
    QTemporaryDir audio;
    // The first arg fills %1 with the domain's port; the second call fills %2 with the listen
    // address and %3 with the audio file.
    tolvane::TfrmServer w(phoneSettings(QStringLiteral("domain = 127.0.0.1:%1\nlisten = %2\naudio_sink = %3\n")
                                            .arg(tolvane::testing::FreeUdpPort())
                                            .arg(us, audio.filePath(QStringLiteral("received.wav")))));
    w.show();
    ASSERT_TRUE(attachToItsPhone(w));
    // Putting Patient Information in front makes the call arrive while the Skype page is hidden.
    auto* pages = w.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    pages->setCurrentWidget(w.findChild<QWidget*>(QStringLiteral("TabSheet2")));
    const auto text = [&](const char* label) { return w.findChild<QLabel*>(QString::fromLatin1(label))->text(); };

    tolvane::testing::SippProcess sipp;
    // sipp's built-in uac scenario calls the phone at us, as user tolvane.operator, and pauses
    // 3000 ms in the call before hanging up.
    ASSERT_TRUE(sipp.Start(
        {QStringLiteral("-sn"), QStringLiteral("uac")},
        {us, QStringLiteral("-s"), QStringLiteral("tolvane.operator"), QStringLiteral("-d"), QStringLiteral("3000")}));
    ASSERT_TRUE(
        tolvane::testing::waitFor([&] { return text("Label11") == QStringLiteral("Incoming call from sipp"); }, 30s))
        << text("Label11").toStdString();
    // While the call rings, the hidden Skype page's tab carries a sign in its title.
    const int skypeTab = pages->indexOf(w.findChild<QWidget*>(QStringLiteral("TabSheet1")));
    EXPECT_EQ(pages->tabText(skypeTab), QStringLiteral("Skype Control – call ringing"));
    // Exactly one notification must be up before its answer action is chosen.
    ASSERT_TRUE(tolvane::testing::waitFor([&] { return notifications.Displayed() == 1; }, 10s));
    ASSERT_TRUE(notifications.Choose(QStringLiteral("answer")));
    EXPECT_TRUE(
        tolvane::testing::waitFor([&] { return text("Label8").startsWith(QLatin1String("In call with sipp")); }, 30s))
        << text("Label8").toStdString();
    // Answered: the notification and the tab's sign are gone.
    EXPECT_TRUE(tolvane::testing::waitFor([&] { return notifications.Displayed() == 0; }, 10s));
    EXPECT_EQ(pages->tabText(skypeTab), QStringLiteral("Skype Control"));
    // sipp hangs up after its pause; its call went through whole.
    EXPECT_TRUE(tolvane::testing::waitFor(
        [&] { return text("Label8").startsWith(QLatin1String("Call with sipp ended")); }, 30s))
        << text("Label8").toStdString();
    // sipp exits with 0 when its whole scenario, the hangup included, went through.
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Errors();
    EXPECT_TRUE(recorder.boxes().empty());
}

}  // namespace
