// SPDX-License-Identifier: GPL-3.0-or-later
// Real calls between real peers on 127.0.0.1: the stand-in registers with
// Kamailio (digest authentication; UDP, TCP, or TLS with a certificate the
// test makes) and calls baresip, registered there too, which answers at
// once. What the registrar saw, what baresip heard and what the stand-in
// said are checked.

#include "common/secret_store.h"
#include "station/phone_check.h"
#include "tests/support/baresip_far_end.h"
#include "tests/support/kamailio_process.h"
#include "tests/support/keyring_daemon.h"
#include "tests/support/real_calls_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::phone {
namespace {

using namespace tolvane::testing;

class Peers : public SipStandin {
public:
    // The base suite setup runs first. The certificate directory is kept in a static, so later
    // suites in the same program reuse it. MakeLocalhostCertificate's result is not looked at
    // here; SetUp checks for cert.pem instead, so each test fails on its own.
    static void SetUpTestSuite() {
        SipStandin::SetUpTestSuite();
        // One certificate for the whole program: a self-signed one for
        // "localhost", made here, trusted by nobody unless told.
        if (!certificates) {
            certificates = std::make_unique<QTemporaryDir>();
            MakeLocalhostCertificate(certificates->path());
        }
    }
    // Valid only after SetUpTestSuite has made the directory.
    static QString Certificate(const QString& name) { return certificates->filePath(name); }

    void SetUp() override {
        SipStandin::SetUp();
        // Kamailio is started in each test's SetUp, and only once the certificate is known to
        // exist.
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

    // Udp names the registrar by address. Tls names it as localhost, the name the test's
    // certificate is made for and the one TLS checks the host against; the
    // CertificateForAnotherName case connects by address and is refused.
    QString Udp() const { return QStringLiteral("127.0.0.1:%1").arg(kamailio.Port()); }
    QString Tls() const { return QStringLiteral("localhost:%1").arg(kamailio.TlsPort()); }

    // An account file (mode 600) with `line`.
    QString AccountFile(const QString& line) {
        // Every call writes the same path, truncated, so the newest line replaces the last; an
        // empty path comes back if the file cannot be opened.
        const QString path = files.filePath(QStringLiteral("account"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        // Set while the file is still empty, limiting it to owner read and write before the
        // password line is written.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(line.toUtf8() + "\n");
        return path;
    }

    // baresip as bob, registered over UDP, answering every call.
    void StartBob(const QString& extra = {}, const QString& audioSource = {}) {
        // extra is appended after auth_pass as further account parameters, e.g.
        // ";mediaenc=srtp-mand"; the last argument is the answer bob gives every call.
        ASSERT_TRUE(bob.Start(QStringLiteral("<sip:bob@%1>;auth_pass=bobpw").arg(Udp()) + extra, audioSource, "200 OK"))
            << bob.Log() << kamailio.Log();
    }

    // The stand-in as alice with account line `line`, attached.
    void StartAlice(const QString& line, QStringList more = {}) {
        more << QStringLiteral("--sip-domain") << Udp() << QStringLiteral("--sip-account-file") << AccountFile(line);
        StartWithSip(more);
    }
    bool Printed(const std::string& part) {
        // Polls until the output holds part anywhere, not necessarily as a whole line.
        return WaitFor([&] { return output.find(part) != std::string::npos; });
    }
    static int Count(const std::string& text, const std::string& part) {
        int count = 0;
        // The search resumes one past each hit, so overlaps count: Count("aaa", "aa") is 2.
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
    // The first line of `text` that holds `part`, or empty.
    static std::string LineWith(const std::string& text, const std::string& part) {
        const auto at = text.find(part);
        if (at == std::string::npos) return {};
        // For "x\nREQUEST BYE a\ny" and part "REQUEST BYE ", the hit is at 2 and the newline
        // before it at 1, so from is 2 and the line runs to the next newline. With no newline
        // after the hit, npos minus from exceeds the length, and substr stops at the end.
        const auto start = text.rfind('\n', at);
        const auto from = start == std::string::npos ? 0 : start + 1;
        return text.substr(from, text.find('\n', at) - from);
    }

    // inline static: one directory for every fixture deriving from Peers, kept until the program
    // exits.
    static inline std::unique_ptr<QTemporaryDir> certificates;
    tolvane::testing::KamailioProcess kamailio;
    tolvane::testing::BaresipFarEnd bob;
    std::unique_ptr<QTemporaryDir> home;
};

TEST_F(Peers, RegisteredCallCarriesAudioBothWays) {
    const QString tone = files.filePath(QStringLiteral("tone.wav"));
    const QString heard = files.filePath(QStringLiteral("heard.wav"));
    // Both ends send the same tone file, so each side's recording should carry it.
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
    // A fixed 3 s pause for audio to flow. The deadline is made with the lambda, and WaitFor
    // returns once it has passed.
    WaitFor([start = QDeadlineTimer(3000)] { return start.hasExpired(); });
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
    EXPECT_TRUE(Printed("# received audio saved to ")) << Output();
    // baresip's tone reached us, ours reached baresip.
    EXPECT_GT(WavRms(heard), 1000.0) << "baresip's tone did not arrive";
    // bob's recording may appear after the hang-up, so it is waited for before its level is
    // measured.
    ASSERT_TRUE(WaitFor([&] { return !bob.Heard().isEmpty(); })) << bob.Log();
    EXPECT_GT(WavRms(bob.Heard()), 1000.0) << "our tone did not reach baresip";
    const std::string log = kamailio.Log();
    // The INVITE for bob went through Kamailio, and it came from alice.
    EXPECT_NE(log.find("REQUEST INVITE sip:bob@"), std::string::npos) << log;
    EXPECT_NE(log.find("from sip:alice@"), std::string::npos) << log;
}

// Calls follow the account's transport: every state reaches the window and
// hanging up works.
struct Route {
    const char* name;
    // A function rather than a string, because ports are known only after SetUp starts Kamailio,
    // while parameter values are built when the suite is instantiated.
    QString (*line)(const Peers&);
    // When set, the certificate is passed with --sip-ca-file so the TLS peer can be verified.
    bool trustTheCertificate;
    // Looked for after "over " in the INVITE and BYE lines of the log.
    const char* registrarSaw;  // in Kamailio's log
};

// gtest prints the parameter by this name in failures instead of dumping its bytes.
void PrintTo(const Route& r, std::ostream* os) { *os << r.name; }

class Routes : public Peers, public ::testing::WithParamInterface<Route> {
public:
    // Here transport=tcp sits outside the angle brackets, while TlsLine puts transport inside the
    // URI, so both forms are exercised.
    static QString TcpLine(const Peers& p) {
        return QStringLiteral("<sip:alice@%1>;auth_pass=alicepw;transport=tcp").arg(p.Udp());
    }
    static QString TlsLine(const Peers& p) {
        return QStringLiteral("<sip:alice@%1;transport=tls>;auth_pass=alicepw").arg(p.Tls());
    }
    // The account's domain is plain localhost, and the TLS port appears only in the outbound proxy
    // URI, so the route to the registrar comes from the proxy.
    static QString OutboundLine(const Peers& p) {
        return QStringLiteral("<sip:alice@localhost>;auth_pass=alicepw;outbound=\"sip:%1;transport=tls\"").arg(p.Tls());
    }
};

TEST_P(Routes, EveryStateReported) {
    const Route& r = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBob());
    QStringList more;
    if (r.trustTheCertificate) more << QStringLiteral("--sip-ca-file") << Certificate(QStringLiteral("cert.pem"));
    // r.line is called here, after SetUp, once the ports exist.
    ASSERT_NO_FATAL_FAILURE(StartAlice(r.line(*this), more));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output() << kamailio.Log();

    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output() << kamailio.Log();
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
    const Texts status = StatusTexts(1);
    // Only the first two texts and the last are pinned, so any states between them pass.
    ASSERT_GE(status.size(), 4u);
    EXPECT_EQ(status[0], "CALL 1 STATUS UNPLACED");
    EXPECT_EQ(status[1], "CALL 1 STATUS ROUTING");
    EXPECT_EQ(status.back(), "CALL 1 STATUS FINISHED");
    const std::string log = kamailio.Log();
    // LineWith finds the first INVITE to bob only. Its transport must be the route's, e.g. "over
    // tls" for the outbound case.
    EXPECT_NE(LineWith(log, "REQUEST INVITE sip:bob@").find(std::string("over ") + r.registrarSaw), std::string::npos)
        << log;
    EXPECT_NE(LineWith(log, "REQUEST BYE ").find(std::string("over ") + r.registrarSaw), std::string::npos) << log;
}

// The third argument names each test after Route::name, e.g.
// Transports/Routes.EveryStateReported/outbound.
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
    // Notice and cause are functions for the same reason as the line: they hold ports.
    std::string (*notice)(const Peers&);
    // Whether Kamailio got any request at all; both certificate refusals end before SIP is sent.
    bool registrarReached;
    // What the window is told beside CONNSTATUS.
    std::string (*cause)(const Peers&);
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refusals : public Peers, public ::testing::WithParamInterface<Refusal> {
public:
    // The certificate stays untrusted: this case passes no --sip-ca-file.
    static QString UntrustedLine(const Peers& p) {
        return QStringLiteral("<sip:alice@%1;transport=tls>;auth_pass=alicepw").arg(p.Tls());
    }
    static std::string UntrustedNotice(const Peers& p) {
        return "# SIP TLS to " + p.Tls().toStdString() +
               " refused: its certificate does not chain to a trusted certificate authority; nothing was sent";
    }
    static std::string UntrustedCause(const Peers& p) {
        return "TOLVANE_CAUSE LINE CERTIFICATE " + p.Tls().toStdString();
    }
    static QString OtherNameLine(const Peers& p) {
        // Connects by address with the CA trusted, so the chain holds and only the name check
        // fails against a certificate for localhost.
        return QStringLiteral("<sip:alice@127.0.0.1:%1;transport=tls>;auth_pass=alicepw").arg(p.kamailio.TlsPort());
    }
    static std::string OtherNameNotice(const Peers& p) {
        return "# SIP TLS to 127.0.0.1:" + std::to_string(p.kamailio.TlsPort()) +
               " refused: its certificate does not match the host name; nothing was sent";
    }
    static std::string OtherNameCause(const Peers& p) {
        return "TOLVANE_CAUSE LINE CERTIFICATE 127.0.0.1:" + std::to_string(p.kamailio.TlsPort());
    }
    static QString WrongPasswordLine(const Peers& p) {
        // A known user with the wrong password, so the registrar challenges and then refuses.
        return QStringLiteral("<sip:alice@%1>;auth_pass=not-her-password").arg(p.Udp());
    }
    static std::string WrongPasswordNotice(const Peers& p) {
        return "# SIP registration failed: 401 Unauthorized (wrong credentials: check the user name and password "
               "of sip:alice@" +
               p.Udp().toStdString() + ")";
    }
    static std::string WrongPasswordCause(const Peers& p) {
        return "TOLVANE_CAUSE LINE CREDENTIALS sip:alice@" + p.Udp().toStdString();
    }
    static QString UnknownUserLine(const Peers& p) {
        // mallory is no account the registrar knows.
        return QStringLiteral("<sip:mallory@%1>;auth_pass=x").arg(p.Udp());
    }
    static std::string UnknownUserNotice(const Peers& p) {
        return "# SIP registration failed: 404 User Not Found (the registrar does not know sip:mallory@" +
               p.Udp().toStdString() + ")";
    }
    static std::string UnknownUserCause(const Peers& p) {
        return "TOLVANE_CAUSE LINE UNKNOWN_USER sip:mallory@" + p.Udp().toStdString();
    }
};

TEST_P(Refusals, SaidOnceAndOffline) {
    const Refusal& r = GetParam();
    QStringList more;
    if (r.trustTheCertificate) more << QStringLiteral("--sip-ca-file") << Certificate(QStringLiteral("cert.pem"));
    ASSERT_NO_FATAL_FAILURE(StartAlice(r.line(*this), more));
    // OFFLINE may come before or after the printed notice, so each is waited for on its own.
    ASSERT_TRUE(Got("CONNSTATUS OFFLINE")) << Output();
    const std::string notice = r.notice(*this);
    EXPECT_TRUE(Printed(notice)) << Output();
    EXPECT_TRUE(Printed("# SIP registration failed: ")) << Output();
    EXPECT_TRUE(Got(r.cause(*this))) << Output();
    // Counted afresh on every call, over every text received so far.
    const auto told = [&] { return std::count(texts.begin(), texts.end(), r.cause(*this)); };
    const auto toldBefore = told();
    // Asking for the status again must bring the cause once more, so the count must grow past the
    // one taken before asking.
    EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS OFFLINE");
    // A window attaching later hears the cause with the status.
    EXPECT_TRUE(WaitFor([&] { return told() > toldBefore; })) << Output();
    // No call 1 status was sent before any call was placed.
    EXPECT_EQ(StatusTexts(1), Texts{});
    Command("CALL bob");
    // Placed while offline, the call ends FAILED.
    ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output();
    // Said once, not again at every retry of the library.
    EXPECT_EQ(Count(output, notice), 1) << Output();
    const std::string log = kamailio.Log();
    // True for WrongPassword and UnknownUser, whose requests reached the registrar.
    if (r.registrarReached)
        // A failed registration does not stop the call: the proxy turned it down.
        EXPECT_NE(LineWith(log, "REQUEST INVITE sip:bob@"), "") << log;
    else
        // Over a refused connection not even the REGISTER left.
        EXPECT_EQ(LineWith(log, "REQUEST "), "") << log;
}

// UntrustedCertificate and CertificateForAnotherName fail in TLS before any request; WrongPassword
// and UnknownUser fail at REGISTER.
INSTANTIATE_TEST_SUITE_P(Registration, Refusals,
                         ::testing::Values(Refusal{"UntrustedCertificate", &Refusals::UntrustedLine, false,
                                                   &Refusals::UntrustedNotice, false, &Refusals::UntrustedCause},
                                           Refusal{"CertificateForAnotherName", &Refusals::OtherNameLine, true,
                                                   &Refusals::OtherNameNotice, false, &Refusals::OtherNameCause},
                                           Refusal{"WrongPassword", &Refusals::WrongPasswordLine, false,
                                                   &Refusals::WrongPasswordNotice, true, &Refusals::WrongPasswordCause},
                                           Refusal{"UnknownUser", &Refusals::UnknownUserLine, false,
                                                   &Refusals::UnknownUserNotice, true, &Refusals::UnknownUserCause}),
                         [](const auto& info) { return std::string(info.param.name); });

// The registrar restarts and forgets every binding. Over TCP the lost
// connection shows (OFFLINE) and the account registers again soon after the
// registrar is back, however long the back-off had grown; over UDP nothing
// shows, and the regular refresh registers it again.
struct Outage {
    const char* name;
    QString (*line)(const Peers&);
    bool connectionLost;
    // How long the registrar stays stopped, in ms.
    int downMs;
    // Limit in ms, counted from the restart, for the new REGISTER and, over TCP, the new ONLINE.
    int backWithinMs;
};

void PrintTo(const Outage& o, std::ostream* os) { *os << o.name; }

class Outages : public Peers, public ::testing::WithParamInterface<Outage> {
public:
    static QString TcpLine(const Peers& p) {
        return QStringLiteral("<sip:alice@%1>;auth_pass=alicepw;transport=tcp").arg(p.Udp());
    }
    static QString UdpLine(const Peers& p) { return QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(p.Udp()); }
    // Always waits out the full time; its result is not used.
    bool Pause(int ms) {
        return WaitFor([deadline = QDeadlineTimer(ms)] { return deadline.hasExpired(); });
    }
};

TEST_P(Outages, RegisteredAgainOnceTheRegistrarIsBack) {
    const Outage& o = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAlice(o.line(*this)));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output() << kamailio.Log();
    kamailio.Stop();
    // Only TCP shows the loss. UDP has no connection to lose, so its status is not checked while
    // the registrar is down.
    if (o.connectionLost) {
        ASSERT_TRUE(Got("CONNSTATUS OFFLINE")) << Output();
        EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS OFFLINE");
    }
    Pause(o.downMs);
    // Counted before the restart, so only an ONLINE sent after it counts.
    const auto online = [&] { return std::count(texts.begin(), texts.end(), "CONNSTATUS ONLINE"); };
    const auto onlineBefore = online();
    // A REGISTER count above this baseline means a new one reached Kamailio after the restart.
    const int registersBefore = Count(kamailio.Log(), "REQUEST REGISTER ");
    ASSERT_TRUE(kamailio.Restart()) << kamailio.Log();
    const QDeadlineTimer back(o.backWithinMs);
    // The predicate is also true once the deadline passes, so WaitFor succeeds either way, and the
    // check after it is what tells a timeout from success.
    ASSERT_TRUE(WaitFor([&] {
        return back.hasExpired() || (Count(kamailio.Log(), "REQUEST REGISTER ") > registersBefore &&
                                     (!o.connectionLost || online() > onlineBefore));
    }));
    EXPECT_FALSE(back.hasExpired()) << Output() << kamailio.Log();
    EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS ONLINE");
}

// TCP stays down 8 s, giving the back-off time to grow, then has 15 s to come back. UDP stays down
// 1 s, then has 60 s for the regular refresh.
INSTANTIATE_TEST_SUITE_P(Registrar, Outages,
                         ::testing::Values(Outage{"tcp", &Outages::TcpLine, true, 8000, 15000},
                                           Outage{"udp", &Outages::UdpLine, false, 1000, 60000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that speaks only TLS 1.0 or 1.1 (with a certificate we trust):
// refused with a clear line, offline, and not one byte of SIP sent to it.
class OldTls : public Peers, public ::testing::WithParamInterface<const char*> {};

TEST_P(OldTls, RefusedAndNothingSent) {
    // 0 means no free port was found.
    const int port = FreeTcpPort();
    ASSERT_NE(port, 0);
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // The parameter restricts s_server to TLS 1.0 or 1.1, and SECLEVEL=0 lets OpenSSL use the
    // ciphers those versions need.
    server.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                  QStringLiteral("-cert"), Certificate(QStringLiteral("cert.pem")), QStringLiteral("-key"),
                  Certificate(QStringLiteral("key.pem")), QString::fromLatin1(GetParam()), QStringLiteral("-cipher"),
                  QStringLiteral("DEFAULT@SECLEVEL=0")});
    ASSERT_TRUE(server.waitForStarted(10000));
    std::string served;
    // s_server prints ACCEPT once it listens; output is gathered as it comes, so nothing read is
    // lost.
    ASSERT_TRUE(WaitFor([&] {
        served += server.readAll().toStdString();
        return served.find("ACCEPT") != std::string::npos;
    })) << served;
    // The host is localhost and the CA is trusted, so the certificate would verify; only the
    // protocol version is refused.
    ASSERT_NO_FATAL_FAILURE(
        StartAlice(QStringLiteral("<sip:alice@localhost:%1;transport=tls>;auth_pass=alicepw").arg(port),
                   {QStringLiteral("--sip-ca-file"), Certificate(QStringLiteral("cert.pem"))}));
    ASSERT_TRUE(Got("CONNSTATUS OFFLINE")) << Output();
    EXPECT_TRUE(Printed("# SIP TLS to localhost:" + std::to_string(port) + " refused: it offers no TLS 1.2 or later"))
        << Output();
    EXPECT_TRUE(Got("TOLVANE_CAUSE LINE OLD_TLS localhost:" + std::to_string(port))) << Output();
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output();
    EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS OFFLINE");
    // Read before and after the kill, so everything s_server printed is kept. s_server prints the
    // data it receives, so any REGISTER or INVITE sent would appear here.
    served += server.readAll().toStdString();
    server.kill();
    server.waitForFinished(5000);
    served += server.readAll().toStdString();
    EXPECT_EQ(served.find("REGISTER"), std::string::npos) << served;
    EXPECT_EQ(served.find("INVITE"), std::string::npos) << served;
}

// info.param + 1 drops the leading dash, so "-tls1_1" names the test tls1_1.
INSTANTIATE_TEST_SUITE_P(Server, OldTls, ::testing::Values("-tls1", "-tls1_1"),
                         [](const auto& info) { return std::string(info.param + 1); });

// Both ends insist on SRTP: the call is answered, its offer was RTP/SAVP.
TEST_F(Peers, SrtpMandatoryOnBothEnds) {
    // bob insists on SRTP as well.
    ASSERT_NO_FATAL_FAILURE(StartBob(QStringLiteral(";mediaenc=srtp-mand")));
    // TLS signalling with the CA trusted, mandatory SRTP in the account line, and
    // --sip-require-encryption.
    ASSERT_NO_FATAL_FAILURE(
        StartAlice(QStringLiteral("<sip:alice@%1;transport=tls>;auth_pass=alicepw;mediaenc=srtp-mand").arg(Tls()),
                   {QStringLiteral("--sip-ca-file"), Certificate(QStringLiteral("cert.pem")),
                    QStringLiteral("--sip-require-encryption")}));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output();
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output() << kamailio.Log();
    EXPECT_TRUE(Printed("# SIP call with sip:bob@")) << Output();
    EXPECT_TRUE(Printed(": media over SRTP")) << Output();
    // The first m=audio line in the log is the INVITE's offer; RTP/SAVP there means SRTP was
    // offered.
    const std::string offer = LineWith(kamailio.Log(), "m=audio ");
    EXPECT_NE(offer.find("RTP/SAVP"), std::string::npos) << kamailio.Log();
    Command("SET CALL 1 STATUS FINISHED");
    ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
}

// The far end takes no encrypted media: the call fails, and the window is
// told that this is why (FAILUREREASON alone would read "no common codec").
TEST_F(Peers, EncryptionRefusedByTheFarEndIsSaidSo) {
    // bob is started without mediaenc here, so it takes plain media only.
    ASSERT_NO_FATAL_FAILURE(StartBob());
    ASSERT_NO_FATAL_FAILURE(
        StartAlice(QStringLiteral("<sip:alice@%1;transport=tls>;auth_pass=alicepw;mediaenc=srtp-mand").arg(Tls()),
                   {QStringLiteral("--sip-ca-file"), Certificate(QStringLiteral("cert.pem")),
                    QStringLiteral("--sip-require-encryption")}));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output();
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output() << kamailio.Log();
    const auto cause = std::find(texts.begin(), texts.end(), "TOLVANE_CAUSE CALL 1 ENCRYPTION_REFUSED");
    ASSERT_NE(cause, texts.end()) << Output();
    // Before the status, so the window knows it when the call fails.
    EXPECT_LT(cause, std::find(texts.begin(), texts.end(), "CALL 1 STATUS FAILED"));
}

// With encryption required, a call that would go in the clear is not placed.
TEST_F(Peers, RequiredEncryptionRefusesPlainCalls) {
    ASSERT_NO_FATAL_FAILURE(StartBob());
    // A plain UDP account, with encryption required.
    ASSERT_NO_FATAL_FAILURE(StartAlice(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(Udp()),
                                       {QStringLiteral("--sip-require-encryption")}));
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output();
    EXPECT_TRUE(
        Printed("# call 1 not placed: encryption is required, but the call would go over plain udp "
                "signalling"))
        << Output();
    // The call is stopped before any INVITE reaches Kamailio.
    EXPECT_EQ(kamailio.Log().find("REQUEST INVITE"), std::string::npos) << kamailio.Log();
}

// Ended by SIGTERM in a call: it hangs up and unregisters before it goes.
TEST_F(Peers, SigtermHangsUpAndUnregisters) {
    ASSERT_NO_FATAL_FAILURE(StartBob());
    ASSERT_NO_FATAL_FAILURE(StartAlice(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(Udp())));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output();
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output();
    // QProcess::terminate sends SIGTERM on Unix.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // What it printed while exiting is read after it has finished.
    output += process.readAllStandardOutput().toStdString();
    EXPECT_TRUE(OutputHasLine("# signal received; exiting")) << Output();
    EXPECT_TRUE(OutputHasLine("# stopped")) << Output();
    const std::string log = kamailio.Log();
    EXPECT_NE(LineWith(log, "REQUEST BYE ").find("from sip:alice@"), std::string::npos) << log;
    // A REGISTER from alice with expires 0 is the unregistration.
    EXPECT_NE(log.find("from sip:alice@127.0.0.1 over udp expires 0"), std::string::npos) << log;
}

// Killed outright while registered, the stand-in leaves nothing with the
// password behind, and never showed it to other processes.
TEST_F(Peers, PasswordNeverLeavesTheProcess) {
    const std::string password = "alicepw";
    ASSERT_NO_FATAL_FAILURE(StartAlice(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(Udp())));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output();
    // /proc/<pid>/cmdline and environ are what other processes can read about it.
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    for (const char* name : {"cmdline", "environ"}) {
        QFile file(proc + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(password.c_str())) << name;
    }
    ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
    process.waitForFinished(10000);
    EXPECT_EQ(output.find(password), std::string::npos) << Output();
    // Hidden and system files and subdirectories are included: every file under the directory that
    // HOME, TMPDIR and XDG_RUNTIME_DIR point to.
    for (QDirIterator it(home->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains(password.c_str())) << it.filePath().toStdString();
        }
    }
}

// The password the Settings page keeps in the desktop keyring registers an
// account line without one; it crosses no command line or environment. An
// empty keyring is said, and the registrar refuses the account.
class KeyringPeers : public Peers {
public:
    void SetUp() override {
        if (!testing::KeyringDaemon::Installed())
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (scripts/deps installs it)";
        ASSERT_TRUE(keyring.Start()) << "gnome-keyring-daemon did not take its name on the private bus";
        Peers::SetUp();
    }
    void StartAliceFromTheKeyring() {
        // An account line with no auth_pass, so the password can come only from the keyring.
        StartAlice(QStringLiteral("<sip:alice@%1>").arg(Udp()), {QStringLiteral("--sip-password-from-keyring")});
    }
    testing::KeyringDaemon keyring;
};

TEST_F(KeyringPeers, RegistersWithThePasswordFromTheKeyring) {
    const QString key = QString::fromLatin1(kSipPasswordKey);
    ASSERT_TRUE(writeSecret(key, QStringLiteral("alicepw")).ok);
    ASSERT_NO_FATAL_FAILURE(StartAliceFromTheKeyring());
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output() << kamailio.Log();
    EXPECT_TRUE(Printed("# SIP registered as sip:alice@" + Udp().toStdString())) << Output();
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    for (const char* name : {"cmdline", "environ"}) {
        QFile file(proc + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("alicepw")) << name;
    }
    EXPECT_EQ(output.find("alicepw"), std::string::npos) << Output();
}

TEST_F(KeyringPeers, AnEmptyKeyringIsSaidAndTheRegistrarRefuses) {
    // The key is removed first, so the keyring holds no password.
    ASSERT_TRUE(removeSecret(QString::fromLatin1(kSipPasswordKey)).ok);
    ASSERT_NO_FATAL_FAILURE(StartAliceFromTheKeyring());
    EXPECT_TRUE(Printed("# the desktop keyring holds no SIP password for the account")) << Output();
    // Without a password, the registrar answers 401.
    EXPECT_TRUE(Printed("# SIP registration failed: 401 Unauthorized")) << Output() << kamailio.Log();
}

// The Settings page's "Test": the phone registers once with --sip-check,
// beside no API window, and the outcome comes back in plain words; the
// registrar is left with no binding of it.
TEST_F(Peers, TheAccountTestRegistersOnceAndSaysHowItWent) {
    // Account lines, each with the outcome and the opening of the text expected.
    const struct {
        const char* line;  // %1: the registrar
        bool registered;
        // A prefix of the reported text: "Not registered: 40" accepts any status starting with 40.
        const char* says;
    } cases[] = {
        {"<sip:alice@%1>;auth_pass=alicepw", true, "Registered as sip:alice@127.0.0.1"},
        {"<sip:alice@%1>;auth_pass=wrong", false, "Not registered: 40"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        // A new PhoneCheck for each case. finished is connected before start, so a quick result is
        // not missed.
        PhoneCheck check;
        std::optional<std::pair<bool, QString>> result;
        QObject::connect(&check, &PhoneCheck::finished,
                         [&](bool registered, const QString& text) { result.emplace(registered, text); });
        check.start(QStringLiteral(STANDIN_PROGRAM),
                    {QStringLiteral("--sip-domain"), Udp(), QStringLiteral("--sip-account-file"),
                     AccountFile(QString::fromLatin1(k.line).arg(Udp()))});
        // result is set only by the finished signal.
        ASSERT_TRUE(WaitFor([&] { return result.has_value(); })) << kamailio.Log();
        EXPECT_EQ(result->first, k.registered) << result->second.toStdString();
        EXPECT_TRUE(result->second.startsWith(QString::fromLatin1(k.says))) << result->second.toStdString();
        // The text reported back never carries the password.
        EXPECT_FALSE(result->second.contains("alicepw"));
    }
    const std::string log = kamailio.Log();
    // After both checks, Kamailio saw alice unregister, so no binding is left.
    EXPECT_NE(log.find("from sip:alice@127.0.0.1 over udp expires 0"), std::string::npos) << log;
}

// Over UDP the registrar hears from us often enough to keep a NAT's 30 s
// mapping open: a registrar of the test's own answers the REGISTER and
// times the keep-alives (empty lines) that follow.
TEST_F(Peers, UdpKeepAlivesHoldAThirtySecondMapping) {
    QUdpSocket registrar;
    // The test's own UDP socket plays registrar; binding port 0 lets the system pick a free one.
    ASSERT_TRUE(registrar.bind(QHostAddress::LocalHost, 0));
    const QString where = QStringLiteral("127.0.0.1:%1").arg(registrar.localPort());
    std::vector<qint64> keepAlives;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&registrar, &QUdpSocket::readyRead, [&] {
        while (registrar.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = registrar.receiveDatagram();
            const QByteArray data = datagram.data();
            if (data.trimmed().isEmpty()) {
                keepAlives.push_back(clock.elapsed());
                continue;
            }
            // Anything else that is not a REGISTER is ignored.
            if (!data.startsWith("REGISTER ")) continue;
            // 200 OK with the request's own dialog headers.
            QByteArray answer = "SIP/2.0 200 OK\r\n";
            // Split on LF and trimmed, so CR-LF endings lose their CR. Via, From, Call-ID and CSeq
            // are copied, To gains a tag, and Contact gains expires=3600, granting a long
            // registration.
            for (const QByteArray& header : data.split('\n')) {
                const QByteArray h = header.trimmed();
                const QByteArray name = h.left(h.indexOf(':')).toLower();
                if (name == "via" || name == "from" || name == "call-id" || name == "cseq") answer += h + "\r\n";
                if (name == "to") answer += h + ";tag=t1\r\n";
                if (name == "contact") answer += h + ";expires=3600\r\n";
            }
            answer += "Content-Length: 0\r\n\r\n";
            registrar.writeDatagram(answer, datagram.senderAddress(), datagram.senderPort());
        }
    });
    QStringList options{QStringLiteral("--sip-domain"), where, QStringLiteral("--sip-account-file"),
                        AccountFile(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(where))};
    ASSERT_NO_FATAL_FAILURE(StartWithSip(options));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output();
    // At least two keep-alives are needed to measure one gap.
    ASSERT_TRUE(WaitFor([&] { return keepAlives.size() >= 2; })) << Output();
    // Every gap must stay under 25 s, within the 30 s mapping.
    for (std::size_t n = 1; n < keepAlives.size(); ++n)
        EXPECT_LT(keepAlives[n] - keepAlives[n - 1], 25000) << "keep-alive " << n;
}

// The far end's media stops in a call (baresip frozen): after 5 s the
// window is told (Tolvane's own TOLVANE_CALL_MEDIA notification); media
// that comes back is told too and the call goes on; a far end silent for
// 30 s is given up, and the call fails saying why rather than finishing as
// if someone had hung up.
struct Silence {
    const char* name;
    // How long bob stays frozen, in ms; 0 leaves it stopped until TearDown.
    int frozenMs;  // 0: for good
};

void PrintTo(const Silence& s, std::ostream* os) { *os << s.name; }

class FarEndSilence : public Peers, public ::testing::WithParamInterface<Silence> {
public:
    void TearDown() override {
        // A bob still stopped is resumed before the base teardown runs.
        if (frozen) kill(static_cast<pid_t>(frozen), SIGCONT);
        Peers::TearDown();
    }
    bool Freeze() {
        // SIGSTOP halts baresip entirely, its media included. frozen keeps the pid for Thaw and
        // TearDown, and with no pid this returns false.
        frozen = bob.Pid();
        return frozen > 0 && kill(static_cast<pid_t>(frozen), SIGSTOP) == 0;
    }
    // std::exchange zeroes frozen first, so TearDown sends no second SIGCONT.
    bool Thaw() { return kill(static_cast<pid_t>(std::exchange(frozen, 0)), SIGCONT) == 0; }
    // The first text starting with `prefix`, or empty.
    std::string TextStarting(const std::string& prefix) const {
        const auto it = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.starts_with(prefix); });
        return it == texts.end() ? std::string{} : *it;
    }
    qint64 frozen = 0;
};

TEST_P(FarEndSilence, ToldAndLostOnlyAfterThirtySeconds) {
    const Silence& s = GetParam();
    const QString tone = files.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(WriteToneWav(tone, 90));
    // bob sends this tone, so freezing it is heard as media stopping.
    ASSERT_NO_FATAL_FAILURE(StartBob({}, tone));
    ASSERT_NO_FATAL_FAILURE(StartAlice(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw").arg(Udp())));
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output();
    Command("CALL bob");
    ASSERT_TRUE(Got("CALL 1 STATUS INPROGRESS")) << Output() << kamailio.Log();
    // Heard for a while first: the silence is a change, not a call without media.
    WaitFor([start = QDeadlineTimer(2000)] { return start.hasExpired(); });
    ASSERT_TRUE(Freeze());
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(WaitFor([&] { return !TextStarting("TOLVANE_CALL_MEDIA 1 SILENT ").empty(); })) << Output();
    EXPECT_GE(since.elapsed(), 4000);
    EXPECT_TRUE(Printed("# call 1: nothing heard from the far end for ")) << Output();

    // Thawed case: media returns at frozenMs, before the 30 s limit, so the call must go on.
    if (s.frozenMs > 0) {
        // since counts from the freeze, so this waits until frozenMs after it.
        WaitFor([&] { return since.elapsed() >= s.frozenMs; });
        ASSERT_TRUE(Thaw());
        ASSERT_TRUE(Got("TOLVANE_CALL_MEDIA 1 FLOWING")) << Output();
        EXPECT_TRUE(Printed("# call 1: the far end is heard again")) << Output();
        EXPECT_EQ(Ask("GET CALL 1 STATUS"), "CALL 1 STATUS INPROGRESS");
        Command("SET CALL 1 STATUS FINISHED");
        ASSERT_TRUE(Got("CALL 1 STATUS FINISHED")) << Output();
        // A call that recovered was never reported LOST.
        EXPECT_TRUE(TextStarting("TOLVANE_CALL_MEDIA 1 LOST").empty()) << Output();
        return;
    }
    // Frozen for good, the call must fail on its own.
    ASSERT_TRUE(Got("CALL 1 STATUS FAILED")) << Output();
    EXPECT_GE(since.elapsed(), 30000) << "given up before 30 s of silence";
    const Texts status = StatusTexts(1);
    // The call never reads FINISHED, which would look like a hang-up.
    EXPECT_EQ(std::count(status.begin(), status.end(), "CALL 1 STATUS FINISHED"), 0) << Output();
    EXPECT_EQ(status.back(), "CALL 1 STATUS FAILED");
    // The last two status texts are the failure reason and then FAILED.
    EXPECT_EQ(status[status.size() - 2], "CALL 1 FAILUREREASON 5");
    // The window hears why before the failure itself.
    const auto lost = std::find(texts.begin(), texts.end(), "TOLVANE_CALL_MEDIA 1 LOST");
    ASSERT_NE(lost, texts.end()) << Output();
    EXPECT_LT(lost, std::find(texts.begin(), texts.end(), "CALL 1 STATUS FAILED"));
    EXPECT_TRUE(Printed("# call 1 ended: the connection to the other side was lost")) << Output();
}

// back_after_9_s thaws at 9 s; gone_for_good never thaws during the test.
INSTANTIATE_TEST_SUITE_P(Media, FarEndSilence,
                         ::testing::Values(Silence{"back_after_9_s", 9000}, Silence{"gone_for_good", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane::phone
