// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the phone it starts, as a clinic runs them: a private
// session bus, Kamailio as the provider, baresip as the doctor who answers,
// and skype-standin started by the window from [phone]. The phone is killed
// during a call and comes back; the window follows it, and closing the
// window ends the phone with its registration.
#include "app/program_config.h"
#include "app/servermain.h"
#include "tests/support/app_support.h"
#include "tests/support/baresip_far_end.h"
#include "tests/support/kamailio_process.h"
#include "tests/support/sipp_process.h"
#include "tests/support/standin_process.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

using namespace std::chrono_literals;
using tolvane::testing::waitFor;

namespace {

// The window's settings with `conf` as the user's tolvane.conf.
tolvane::ServerSettings WindowWith(const QString& conf) {
    tolvane::ServerSettings settings;
    settings.port = 0;
    settings.phoneDirectory = QFileInfo(QStringLiteral(TOLVANE_SKYPE_STANDIN)).absolutePath();
    settings.configuration =
        std::make_shared<const tolvane::config::Configuration>(tolvane::config::Configuration::fromFiles(
            tolvane::programKeyTable(), tolvane::config::ConfigFile::parse(QStringLiteral("/etc/t.conf"), {}),
            tolvane::config::ConfigFile::parse(QStringLiteral("t.conf"), conf.toUtf8())));
    return settings;
}

QString Text(const tolvane::TfrmServer& w, const char* label) {
    return w.findChild<QLabel*>(QString::fromLatin1(label))->text();
}

QPushButton* Button(const tolvane::TfrmServer& w, const char* name) {
    return w.findChild<QPushButton*>(QString::fromLatin1(name));
}

const QString kRegistered = QStringLiteral("Line: registered with the telephone provider.");

class PhoneFollow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = std::make_unique<QTemporaryDir>();
        tolvane::testing::MakeLocalhostCertificate(certificates->path());
    }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(kamailio.Start(certificates->filePath(QStringLiteral("cert.pem")),
                                   certificates->filePath(QStringLiteral("key.pem"))))
            << kamailio.Log();
        ASSERT_TRUE(bob.Start(QStringLiteral("<sip:bob@%1>;auth_pass=bobpw").arg(Udp()), {}, "200 OK")) << bob.Log();
        // Alice's account line, in its 0600 file.
        QFile account(files.filePath(QStringLiteral("account")));
        ASSERT_TRUE(account.open(QIODevice::WriteOnly));
        account.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        account.write(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw\n").arg(Udp()).toUtf8());
    }

    QString Udp() const { return QStringLiteral("127.0.0.1:%1").arg(kamailio.Port()); }
    QString AuditFile() const { return files.filePath(QStringLiteral("audit.log")); }
    QString Conf() const {
        // Audio to and from files: no test touches a sound device.
        return QStringLiteral(
                   "[phone]\ndomain = %1\naccount_file = %2\naudio_sink = %3\n[audit]\nfile = %4\nsyslog = false\n")
            .arg(Udp(), files.filePath(QStringLiteral("account")), files.filePath(QStringLiteral("heard.wav")),
                 AuditFile());
    }

    // Whether Kamailio holds a contact for alice: a request to her is
    // answered 404 by Kamailio itself when it holds none.
    bool AliceHasNoContact() {
        QUdpSocket socket;
        if (!socket.bind(QHostAddress::LocalHost, 0)) return false;
        const QByteArray request =
            QStringLiteral(
                "OPTIONS sip:alice@%1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%2;branch=z9hG4bK-%3;"
                "rport\r\nMax-Forwards: 70\r\nFrom: <sip:probe@127.0.0.1>;tag=p%3\r\n"
                "To: <sip:alice@%1>\r\nCall-ID: probe-%3@127.0.0.1\r\nCSeq: 1 OPTIONS\r\n"
                "Content-Length: 0\r\n\r\n")
                .arg(Udp())
                .arg(socket.localPort())
                .arg(++probes)
                .toLatin1();
        socket.writeDatagram(request, QHostAddress::LocalHost, quint16(kamailio.Port()));
        // A contact makes Kamailio pass the request on, and whatever comes
        // back (or nothing) is not its own 404.
        QByteArray answer;
        waitFor(
            [&] {
                while (socket.hasPendingDatagrams()) {
                    answer.resize(qsizetype(socket.pendingDatagramSize()));
                    socket.readDatagram(answer.data(), answer.size());
                    if (!answer.startsWith("SIP/2.0 1")) return true;
                }
                return false;
            },
            5s);
        return answer.startsWith("SIP/2.0 404");
    }

    // The audit file's call records: event, call number, status and reason.
    std::vector<std::string> CallRecords() const {
        std::vector<std::string> records;
        QFile file(AuditFile());
        if (!file.open(QIODevice::ReadOnly)) return records;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (!o.value(QStringLiteral("event")).toString().startsWith(QLatin1String("call_"))) continue;
            records.push_back(
                QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(o.value(QStringLiteral("event")).toString(), o.value(QStringLiteral("name")).toString())
                    .arg(o.value(QStringLiteral("call")).toInt())
                    .arg(o.value(QStringLiteral("status")).toString(), o.value(QStringLiteral("reason")).toString())
                    .trimmed()
                    .toStdString());
        }
        return records;
    }

    // Attached by Step 1 once the phone answers, and registered.
    static void AttachAndRegister(tolvane::TfrmServer& w) {
        ASSERT_TRUE(waitFor(
            [&] {
                if (w.skypeControl().Attached()) return true;
                Button(w, "Button1")->click();
                return waitFor([&] { return w.skypeControl().Attached(); }, 2s);
            },
            30s));
        ASSERT_TRUE(waitFor([&] { return Text(w, "Label10") == kRegistered; }, 30s))
            << Text(w, "Label10").toStdString();
    }

    static void CallBob(tolvane::TfrmServer& w) {
        w.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setEditText(QStringLiteral("bob"));
        Button(w, "Button2")->click();
        ASSERT_TRUE(waitFor([&] { return Text(w, "Label8").startsWith(QLatin1String("In call with bob")); }, 30s))
            << Text(w, "Label8").toStdString();
        EXPECT_TRUE(Button(w, "Button5")->isEnabled());
    }

    static inline std::unique_ptr<QTemporaryDir> certificates;
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    tolvane::testing::KamailioProcess kamailio;
    tolvane::testing::BaresipFarEnd bob;
    QTemporaryDir files;
    int probes = 0;
};

// Started by the window and registered; closing the window during a call
// ends the phone, and the provider forgets it: it unregistered first.
TEST_F(PhoneFollow, StartedRegisteredAndEndedWithTheWindow) {
    qint64 pid = 0;
    {
        tolvane::TfrmServer w(WindowWith(Conf()));
        w.show();
        ASSERT_TRUE(recorder.boxes().empty()) << recorder.boxes()[0].text.toStdString();
        ASSERT_NE(w.phone(), nullptr);
        ASSERT_NO_FATAL_FAILURE(AttachAndRegister(w));
        EXPECT_FALSE(AliceHasNoContact());
        ASSERT_NO_FATAL_FAILURE(CallBob(w));
        pid = w.phone()->processId();
    }
    EXPECT_NE(::kill(pid_t(pid), 0), 0) << "the phone outlived the window";
    EXPECT_TRUE(AliceHasNoContact()) << kamailio.Log();
    const std::vector<std::string> want{
        "call_placed bob 1",
        "call_answered bob 1",
        "call_ended bob 1 FINISHED Tolvane closed",
    };
    EXPECT_EQ(CallRecords(), want);
    EXPECT_TRUE(recorder.boxes().empty());
}

// Killed during a call: the call ends on the page, the phone comes back,
// registers, is attached again by itself and calls again; the audit trail
// holds both calls whole.
TEST_F(PhoneFollow, KilledDuringACallComesBack) {
    qint64 last = 0;
    {
        tolvane::TfrmServer w(WindowWith(Conf()));
        w.show();
        ASSERT_NE(w.phone(), nullptr);
        ASSERT_NO_FATAL_FAILURE(AttachAndRegister(w));
        ASSERT_NO_FATAL_FAILURE(CallBob(w));

        const qint64 first = w.phone()->processId();
        ASSERT_EQ(::kill(pid_t(first), SIGKILL), 0);
        EXPECT_TRUE(waitFor(
            [&] { return Text(w, "Label8") == QStringLiteral("Call to bob failed: the phone program stopped."); }, 30s))
            << Text(w, "Label8").toStdString();
        EXPECT_FALSE(Button(w, "Button5")->isEnabled());

        // Back, registered and attached without Step 1.
        ASSERT_TRUE(waitFor([&] { return w.phone()->processId() > 0 && w.phone()->processId() != first; }, 30s));
        ASSERT_TRUE(waitFor([&] { return w.skypeControl().Attached(); }, 30s)) << Text(w, "Label8").toStdString();
        ASSERT_TRUE(waitFor([&] { return Text(w, "Label10") == kRegistered; }, 30s))
            << Text(w, "Label10").toStdString();
        ASSERT_NO_FATAL_FAILURE(CallBob(w));
        Button(w, "Button5")->click();
        EXPECT_TRUE(waitFor([&] { return Text(w, "Label8").startsWith(QLatin1String("Call with bob ended")); }, 30s))
            << Text(w, "Label8").toStdString();
        last = w.phone()->processId();
    }
    EXPECT_NE(::kill(pid_t(last), 0), 0) << "the phone outlived the window";

    const std::vector<std::string> want{
        "call_placed bob 1", "call_answered bob 1", "call_ended bob 1 FAILED the phone program stopped",
        "call_placed bob 2", "call_answered bob 2", "call_ended bob 2 FINISHED",
    };
    EXPECT_EQ(CallRecords(), want);
    EXPECT_TRUE(recorder.boxes().empty());
}

// A phone already running (started by hand) is used, not doubled; when it
// ends, the window starts its own.
TEST_F(PhoneFollow, APhoneAlreadyRunningIsUsed) {
    auto byHand = std::make_unique<tolvane::testing::StandinProcess>(QStringLiteral(TOLVANE_SKYPE_STANDIN));
    ASSERT_TRUE(byHand->Ready());
    tolvane::TfrmServer w(WindowWith(Conf()));
    w.show();
    EXPECT_EQ(w.phone(), nullptr) << "a second phone was started";
    Button(w, "Button1")->click();
    ASSERT_TRUE(waitFor([&] { return byHand->Printed("<< PROTOCOL 4"); }, 30s));

    byHand.reset();
    EXPECT_TRUE(waitFor([&] { return Text(w, "Label8") == QStringLiteral("The phone program stopped."); }, 30s))
        << Text(w, "Label8").toStdString();
    ASSERT_TRUE(waitFor([&] { return w.phone() != nullptr; }, 30s));
    ASSERT_TRUE(waitFor([&] { return w.skypeControl().Attached(); }, 30s)) << Text(w, "Label8").toStdString();
    EXPECT_TRUE(waitFor([&] { return Text(w, "Label10") == kRegistered; }, 30s)) << Text(w, "Label10").toStdString();
    EXPECT_TRUE(recorder.boxes().empty());
}

// The program itself, ended by SIGTERM as a session's end ends it: its
// phone hangs up, unregisters and ends with it.
TEST_F(PhoneFollow, SigtermEndsTheProgramAndItsPhone) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("config/tolvane")));
    QFile conf(root.filePath(QStringLiteral("config/tolvane/tolvane.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // Headless, a program that serves nothing ends: it serves on a free port.
    conf.write((Conf() + QStringLiteral("[record]\nport = %1\n").arg(tolvane::testing::FreeTcpPort())).toUtf8());
    conf.close();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    std::string output;
    QObject::connect(&program, &QProcess::readyRead, [&] { output += program.readAll().toStdString(); });
    program.start(QStringLiteral(TOLVANE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    // The phone's own lines come through the program's output.
    ASSERT_TRUE(waitFor([&] { return output.find("# SIP registered as") != std::string::npos; }, 30s)) << output;
    EXPECT_FALSE(AliceHasNoContact());
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(program.processId()));
    ASSERT_TRUE(children.open(QIODevice::ReadOnly));
    const pid_t phone = pid_t(children.readAll().trimmed().split(' ').value(0).toLong());
    ASSERT_GT(phone, 0);

    program.terminate();
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output;
    EXPECT_NE(::kill(phone, 0), 0) << "the phone outlived the program";
    EXPECT_EQ(output.find("did not end within"), std::string::npos) << "the phone was killed: " << output;
    EXPECT_TRUE(AliceHasNoContact()) << kamailio.Log();
}

}  // namespace
