// SPDX-License-Identifier: GPL-3.0-or-later
// Real calls between real peers on 127.0.0.1: the stand-in registers with
// Kamailio (digest authentication; UDP, TCP, or TLS with a certificate the
// test makes) and calls baresip, registered there too, which answers at
// once. What the registrar saw, what baresip heard and what the stand-in
// said are checked.

#include "tests/support/baresip_far_end.h"
#include "tests/support/kamailio_process.h"
#include "tests/support/real_calls_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace tolvane::phone {
namespace {

using namespace tolvane::testing;

class Peers : public SipStandin {
public:
    static void SetUpTestSuite() {
        SipStandin::SetUpTestSuite();
        // One certificate for the whole program: a self-signed one for
        // "localhost", made here, trusted by nobody unless told.
        if (!certificates) {
            certificates = std::make_unique<QTemporaryDir>();
            MakeLocalhostCertificate(certificates->path());
        }
    }
    static QString Certificate(const QString& name) { return certificates->filePath(name); }

    void SetUp() override {
        SipStandin::SetUp();
        ASSERT_TRUE(QFile::exists(Certificate(QStringLiteral("cert.pem")))) << "openssl made no certificate";
        ASSERT_TRUE(kamailio.Start(Certificate(QStringLiteral("cert.pem")), Certificate(QStringLiteral("key.pem"))))
            << kamailio.Log();
        // Everything the stand-in might write lands where the test can look.
        home = std::make_unique<QTemporaryDir>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home->path());
        environment.insert(QStringLiteral("TMPDIR"), home->path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home->path());
        process.setProcessEnvironment(environment);
    }

    QString Udp() const { return QStringLiteral("127.0.0.1:%1").arg(kamailio.Port()); }
    QString Tls() const { return QStringLiteral("localhost:%1").arg(kamailio.TlsPort()); }

    // An account file (mode 600) with `line`.
    QString AccountFile(const QString& line) {
        const QString path = files.filePath(QStringLiteral("account"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(line.toUtf8() + "\n");
        return path;
    }

    // baresip as bob, registered over UDP, answering every call.
    void StartBob(const QString& extra = {}, const QString& audioSource = {}) {
        ASSERT_TRUE(bob.Start(QStringLiteral("<sip:bob@%1>;auth_pass=bobpw").arg(Udp()) + extra, audioSource, "200 OK"))
            << bob.Log() << kamailio.Log();
    }

    // The stand-in as alice with account line `line`, attached.
    void StartAlice(const QString& line, QStringList more = {}) {
        more << QStringLiteral("--sip-domain") << Udp() << QStringLiteral("--sip-account-file") << AccountFile(line);
        StartWithSip(more);
    }
    bool Printed(const std::string& part) {
        return WaitFor([&] { return output.find(part) != std::string::npos; });
    }
    static int Count(const std::string& text, const std::string& part) {
        int count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
    // The first line of `text` that holds `part`, or empty.
    static std::string LineWith(const std::string& text, const std::string& part) {
        const auto at = text.find(part);
        if (at == std::string::npos) return {};
        const auto start = text.rfind('\n', at);
        const auto from = start == std::string::npos ? 0 : start + 1;
        return text.substr(from, text.find('\n', at) - from);
    }

    static inline std::unique_ptr<QTemporaryDir> certificates;
    tolvane::testing::KamailioProcess kamailio;
    tolvane::testing::BaresipFarEnd bob;
    std::unique_ptr<QTemporaryDir> home;
};

TEST_F(Peers, RegisteredCallCarriesAudioBothWays) {
    const QString tone = files.filePath(QStringLiteral("tone.wav"));
    const QString heard = files.filePath(QStringLiteral("heard.wav"));
    ASSERT_TRUE(WriteToneWav(tone, 20));
    ASSERT_NO_FATAL_FAILURE(StartBob({}, tone));
    ASSERT_NO_FATAL_FAILURE(
        StartAlice(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(Udp()),
                   {QStringLiteral("--audio-source"), tone, QStringLiteral("--audio-sink"), heard}));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output();
    EXPECT_TRUE(Printed("# SIP registered as sip:alice@" + Udp().toStdString())) << Output();
    EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS ONLINE");

    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output() << kamailio.Log();
    WaitFor([start = QDeadlineTimer(3000)] { return start.hasExpired(); });
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
    EXPECT_TRUE(Printed("# received audio saved to ")) << Output();
    // baresip's tone reached us, ours reached baresip.
    EXPECT_GT(WavRms(heard), 1000.0) << "baresip's tone did not arrive";
    ASSERT_TRUE(WaitFor([&] { return !bob.Heard().isEmpty(); })) << bob.Log();
    EXPECT_GT(WavRms(bob.Heard()), 1000.0) << "our tone did not reach baresip";
    const std::string log = kamailio.Log();
    EXPECT_NE(log.find("REQUEST INVITE sip:bob@"), std::string::npos) << log;
    EXPECT_NE(log.find("from sip:alice@"), std::string::npos) << log;
}

// Calls follow the account's transport: every state reaches the window and
// hanging up works.
struct Route {
    const char* name;
    QString (*line)(const Peers&);
    bool trustTheCertificate;
    const char* registrarSaw;  // in Kamailio's log
};

void PrintTo(const Route& r, std::ostream* os) { *os << r.name; }

class Routes : public Peers, public ::testing::WithParamInterface<Route> {
public:
    static QString TcpLine(const Peers& p) {
        return QStringLiteral("<sip:alice@%1>;auth_pass=alicepw;transport=tcp").arg(p.Udp());
    }
    static QString TlsLine(const Peers& p) {
        return QStringLiteral("<sip:alice@%1;transport=tls>;auth_pass=alicepw").arg(p.Tls());
    }
    static QString OutboundLine(const Peers& p) {
        return QStringLiteral("<sip:alice@localhost>;auth_pass=alicepw;outbound=\"sip:%1;transport=tls\"").arg(p.Tls());
    }
};

TEST_P(Routes, EveryStateReported) {
    const Route& r = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBob());
    QStringList more;
    if (r.trustTheCertificate) more << QStringLiteral("--sip-ca-file") << Certificate(QStringLiteral("cert.pem"));
    ASSERT_NO_FATAL_FAILURE(StartAlice(r.line(*this), more));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output() << kamailio.Log();

    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output() << kamailio.Log();
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
    const Texts status = StatusTexts(1);
    ASSERT_GE(status.size(), 4u);
    EXPECT_EQ(status[0], "CALL 1 STATUS UNPLACED");
    EXPECT_EQ(status[1], "CALL 1 STATUS ROUTING");
    EXPECT_EQ(status.back(), "CALL 1 STATUS FINISHED");
    const std::string log = kamailio.Log();
    EXPECT_NE(LineWith(log, "REQUEST INVITE sip:bob@").find(std::string("over ") + r.registrarSaw), std::string::npos)
        << log;
    EXPECT_NE(LineWith(log, "REQUEST BYE ").find(std::string("over ") + r.registrarSaw), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Transports, Routes,
                         ::testing::Values(Route{"tcp", &Routes::TcpLine, false, "tcp"},
                                           Route{"tls", &Routes::TlsLine, true, "tls"},
                                           Route{"outbound", &Routes::OutboundLine, true, "tls"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The registrar is never reached, or refuses the account: one clear line
// naming why, the connection status OFFLINE, and calls fail.
struct Refusal {
    const char* name;
    QString (*line)(const Peers&);
    bool trustTheCertificate;
    std::string (*notice)(const Peers&);
    bool registrarReached;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refusals : public Peers, public ::testing::WithParamInterface<Refusal> {
public:
    static QString UntrustedLine(const Peers& p) {
        return QStringLiteral("<sip:alice@%1;transport=tls>;auth_pass=alicepw").arg(p.Tls());
    }
    static std::string UntrustedNotice(const Peers& p) {
        return "# SIP TLS to " + p.Tls().toStdString() +
               " refused: its certificate does not chain to a trusted certificate authority; nothing was sent";
    }
    static QString OtherNameLine(const Peers& p) {
        return QStringLiteral("<sip:alice@127.0.0.1:%1;transport=tls>;auth_pass=alicepw").arg(p.kamailio.TlsPort());
    }
    static std::string OtherNameNotice(const Peers& p) {
        return "# SIP TLS to 127.0.0.1:" + std::to_string(p.kamailio.TlsPort()) +
               " refused: its certificate does not match the host name; nothing was sent";
    }
    static QString WrongPasswordLine(const Peers& p) {
        return QStringLiteral("<sip:alice@%1>;auth_pass=not-her-password").arg(p.Udp());
    }
    static std::string WrongPasswordNotice(const Peers& p) {
        return "# SIP registration failed: 401 Unauthorized (wrong credentials: check the user name and password "
               "of sip:alice@" +
               p.Udp().toStdString() + ")";
    }
    static QString UnknownUserLine(const Peers& p) {
        return QStringLiteral("<sip:mallory@%1>;auth_pass=x").arg(p.Udp());
    }
    static std::string UnknownUserNotice(const Peers& p) {
        return "# SIP registration failed: 404 User Not Found (the registrar does not know sip:mallory@" +
               p.Udp().toStdString() + ")";
    }
};

TEST_P(Refusals, SaidOnceAndOffline) {
    const Refusal& r = GetParam();
    QStringList more;
    if (r.trustTheCertificate) more << QStringLiteral("--sip-ca-file") << Certificate(QStringLiteral("cert.pem"));
    ASSERT_NO_FATAL_FAILURE(StartAlice(r.line(*this), more));
    ASSERT_TRUE(Got("CONNSTATUS OFFLINE")) << Output();
    const std::string notice = r.notice(*this);
    EXPECT_TRUE(Printed(notice)) << Output();
    EXPECT_TRUE(Printed("# SIP registration failed: ")) << Output();
    EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS OFFLINE");
    EXPECT_EQ(StatusTexts(1), Texts{});
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output();
    // Said once, not again at every retry of the library.
    EXPECT_EQ(Count(output, notice), 1) << Output();
    const std::string log = kamailio.Log();
    if (r.registrarReached)
        // A failed registration does not stop the call: the proxy turned it down.
        EXPECT_NE(LineWith(log, "REQUEST INVITE sip:bob@"), "") << log;
    else
        // Over a refused connection not even the REGISTER left.
        EXPECT_EQ(LineWith(log, "REQUEST "), "") << log;
}

INSTANTIATE_TEST_SUITE_P(
    Registration, Refusals,
    ::testing::Values(
        Refusal{"UntrustedCertificate", &Refusals::UntrustedLine, false, &Refusals::UntrustedNotice, false},
        Refusal{"CertificateForAnotherName", &Refusals::OtherNameLine, true, &Refusals::OtherNameNotice, false},
        Refusal{"WrongPassword", &Refusals::WrongPasswordLine, false, &Refusals::WrongPasswordNotice, true},
        Refusal{"UnknownUser", &Refusals::UnknownUserLine, false, &Refusals::UnknownUserNotice, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The registrar restarts and forgets every binding. Over TCP the lost
// connection shows (OFFLINE) and the account registers again soon after the
// registrar is back, however long the back-off had grown; over UDP nothing
// shows, and the regular refresh registers it again.
struct Outage {
    const char* name;
    QString (*line)(const Peers&);
    bool connectionLost;
    int downMs;
    int backWithinMs;
};

void PrintTo(const Outage& o, std::ostream* os) { *os << o.name; }

class Outages : public Peers, public ::testing::WithParamInterface<Outage> {
public:
    static QString TcpLine(const Peers& p) {
        return QStringLiteral("<sip:alice@%1>;auth_pass=alicepw;transport=tcp").arg(p.Udp());
    }
    static QString UdpLine(const Peers& p) { return QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(p.Udp()); }
    bool Pause(int ms) {
        return WaitFor([deadline = QDeadlineTimer(ms)] { return deadline.hasExpired(); });
    }
};

TEST_P(Outages, RegisteredAgainOnceTheRegistrarIsBack) {
    const Outage& o = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAlice(o.line(*this)));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output() << kamailio.Log();
    kamailio.Stop();
    if (o.connectionLost) {
        ASSERT_TRUE(Got("CONNSTATUS OFFLINE")) << Output();
        EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS OFFLINE");
    }
    Pause(o.downMs);
    const auto online = [&] { return std::count(texts.begin(), texts.end(), "CONNSTATUS ONLINE"); };
    const auto onlineBefore = online();
    const int registersBefore = Count(kamailio.Log(), "REQUEST REGISTER ");
    ASSERT_TRUE(kamailio.Restart()) << kamailio.Log();
    const QDeadlineTimer back(o.backWithinMs);
    ASSERT_TRUE(WaitFor([&] {
        return back.hasExpired() || (Count(kamailio.Log(), "REQUEST REGISTER ") > registersBefore &&
                                     (!o.connectionLost || online() > onlineBefore));
    }));
    EXPECT_FALSE(back.hasExpired()) << Output() << kamailio.Log();
    EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS ONLINE");
}

INSTANTIATE_TEST_SUITE_P(Registrar, Outages,
                         ::testing::Values(Outage{"tcp", &Outages::TcpLine, true, 8000, 15000},
                                           Outage{"udp", &Outages::UdpLine, false, 1000, 60000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that speaks only TLS 1.0 or 1.1 (with a certificate we trust):
// refused with a clear line, offline, and not one byte of SIP sent to it.
class OldTls : public Peers, public ::testing::WithParamInterface<const char*> {};

TEST_P(OldTls, RefusedAndNothingSent) {
    const int port = FreeTcpPort();
    ASSERT_NE(port, 0);
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                  QStringLiteral("-cert"), Certificate(QStringLiteral("cert.pem")), QStringLiteral("-key"),
                  Certificate(QStringLiteral("key.pem")), QString::fromLatin1(GetParam()), QStringLiteral("-cipher"),
                  QStringLiteral("DEFAULT@SECLEVEL=0")});
    ASSERT_TRUE(server.waitForStarted(10000));
    std::string served;
    ASSERT_TRUE(WaitFor([&] {
        served += server.readAll().toStdString();
        return served.find("ACCEPT") != std::string::npos;
    })) << served;
    ASSERT_NO_FATAL_FAILURE(
        StartAlice(QStringLiteral("<sip:alice@localhost:%1;transport=tls>;auth_pass=alicepw").arg(port),
                   {QStringLiteral("--sip-ca-file"), Certificate(QStringLiteral("cert.pem"))}));
    ASSERT_TRUE(Got("CONNSTATUS OFFLINE")) << Output();
    EXPECT_TRUE(Printed("# SIP TLS to localhost:" + std::to_string(port) + " refused: it offers no TLS 1.2 or later"))
        << Output();
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output();
    EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS OFFLINE");
    served += server.readAll().toStdString();
    server.kill();
    server.waitForFinished(5000);
    served += server.readAll().toStdString();
    EXPECT_EQ(served.find("REGISTER"), std::string::npos) << served;
    EXPECT_EQ(served.find("INVITE"), std::string::npos) << served;
}

INSTANTIATE_TEST_SUITE_P(Server, OldTls, ::testing::Values("-tls1", "-tls1_1"),
                         [](const auto& info) { return std::string(info.param + 1); });

// Both ends insist on SRTP: the call is answered, its offer was RTP/SAVP.
TEST_F(Peers, SrtpMandatoryOnBothEnds) {
    ASSERT_NO_FATAL_FAILURE(StartBob(QStringLiteral(";mediaenc=srtp-mand")));
    ASSERT_NO_FATAL_FAILURE(
        StartAlice(QStringLiteral("<sip:alice@%1;transport=tls>;auth_pass=alicepw;mediaenc=srtp-mand").arg(Tls()),
                   {QStringLiteral("--sip-ca-file"), Certificate(QStringLiteral("cert.pem")),
                    QStringLiteral("--sip-require-encryption")}));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output();
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output() << kamailio.Log();
    EXPECT_TRUE(Printed("# SIP call with sip:bob@")) << Output();
    EXPECT_TRUE(Printed(": media over SRTP")) << Output();
    const std::string offer = LineWith(kamailio.Log(), "m=audio ");
    EXPECT_NE(offer.find("RTP/SAVP"), std::string::npos) << kamailio.Log();
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
}

// With encryption required, a call that would go in the clear is not placed.
TEST_F(Peers, RequiredEncryptionRefusesPlainCalls) {
    ASSERT_NO_FATAL_FAILURE(StartBob());
    ASSERT_NO_FATAL_FAILURE(StartAlice(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(Udp()),
                                       {QStringLiteral("--sip-require-encryption")}));
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output();
    EXPECT_TRUE(
        Printed("# call 1 not placed: encryption is required, but the call would go over plain udp "
                "signalling"))
        << Output();
    EXPECT_EQ(kamailio.Log().find("REQUEST INVITE"), std::string::npos) << kamailio.Log();
}

// Ended by SIGTERM in a call: it hangs up and unregisters before it goes.
TEST_F(Peers, SigtermHangsUpAndUnregisters) {
    ASSERT_NO_FATAL_FAILURE(StartBob());
    ASSERT_NO_FATAL_FAILURE(StartAlice(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(Udp())));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output();
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    output += process.readAllStandardOutput().toStdString();
    EXPECT_TRUE(OutputHasLine("# signal received; exiting")) << Output();
    EXPECT_TRUE(OutputHasLine("# stopped")) << Output();
    const std::string log = kamailio.Log();
    EXPECT_NE(LineWith(log, "REQUEST BYE ").find("from sip:alice@"), std::string::npos) << log;
    EXPECT_NE(log.find("from sip:alice@127.0.0.1 over udp expires 0"), std::string::npos) << log;
}

// Killed outright while registered, the stand-in leaves nothing with the
// password behind, and never showed it to other processes.
TEST_F(Peers, PasswordNeverLeavesTheProcess) {
    const std::string password = "alicepw";
    ASSERT_NO_FATAL_FAILURE(StartAlice(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(Udp())));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output();
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    for (const char* name : {"cmdline", "environ"}) {
        QFile file(proc + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(password.c_str())) << name;
    }
    ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
    process.waitForFinished(10000);
    EXPECT_EQ(output.find(password), std::string::npos) << Output();
    for (QDirIterator it(home->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(password.c_str())) << it.filePath().toStdString();
        }
    }
}

}  // namespace
}  // namespace tolvane::phone
