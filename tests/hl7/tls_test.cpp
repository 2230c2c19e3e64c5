// SPDX-License-Identifier: GPL-3.0-or-later
// MLLP inside TLS, against receiver.py wrapped in python's ssl module, with
// certificates made for the test by the openssl program: the referral goes
// only to a receiver whose certificate verifies and names the host dialled,
// and a receiver that asks for the sender's certificate gets it.
#include "common/error.h"
#include "hl7/receiver_check.h"
#include "hl7/referral_sender.h"
#include "tests/support/receiver_process.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>
#include <utility>

namespace tolvane::hl7 {
namespace {

using namespace std::chrono_literals;
using tolvane::testing::ProcessUntil;
using tolvane::testing::ReceiverOptions;
using tolvane::testing::ReceiverProcess;

// One Timing for every ReferralSender in this file; the role of each of its four durations is set
// by ReferralSender::Timing.
constexpr ReferralSender::Timing kFast{20ms, 200ms, 10000ms, 1000ms};

// A CA, a certificate it signs for 127.0.0.1, one it signs for another
// name, one a stranger CA signs, and a client certificate; EC keys, as
// quick to make as to use.
class Certificates {
public:
    Certificates() {
        ok_ = makeCa("ca") && makeCa("stranger") && make("receiver", "ca", "subjectAltName=IP:127.0.0.1") &&
              make("elsewhere", "ca", "subjectAltName=DNS:engine.hospital.example") &&
              make("impostor", "stranger", "subjectAltName=IP:127.0.0.1") &&
              make("desk", "ca", "extendedKeyUsage=clientAuth");
    }
    bool ok() const { return ok_; }
    QString pem(const char* name) const { return dir_.filePath(QLatin1String(name) + QStringLiteral(".pem")); }
    QString key(const char* name) const { return dir_.filePath(QLatin1String(name) + QStringLiteral(".key")); }

private:
    // Runs openssl with its errors forwarded to the test's stderr and its output discarded.
    // Success means it started, ended within 60 s, did not crash and exited 0, so a missing
    // openssl program gives false.
    bool run(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // Arguments that make a fresh P-256 key along with the request and write it unencrypted
    // (-nodes), so both ends can load it without a pass phrase.
    QStringList newKey(const char* name) {
        return {QStringLiteral("-newkey"),
                QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"),
                QStringLiteral("-nodes"),
                QStringLiteral("-keyout"),
                key(name)};
    }
    // A self-signed certificate (req -x509), valid two days, written to <name>.pem with its key at
    // <name>.key. The CN carries the name, so the two CAs have different subjects.
    bool makeCa(const char* name) {
        return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-days"),
                               QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=Test CA ") + QLatin1String(name), QStringLiteral("-out"),
                               pem(name)} +
                   newKey(name));
    }
    // Writes the one extension line to <name>.ext, makes a request with a new key, then has the CA
    // sign it using that extension file. -CAcreateserial makes the CA's serial file on first use.
    // For "receiver" the result is receiver.pem with subjectAltName IP:127.0.0.1.
    bool make(const char* name, const char* ca, const char* extension) {
        const QString csr = dir_.filePath(QLatin1String(name) + QStringLiteral(".csr"));
        const QString ext = dir_.filePath(QLatin1String(name) + QStringLiteral(".ext"));
        QFile f(ext);
        // If the extension file cannot be written, no openssl run happens and the constructor's
        // chain stops here.
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(QByteArray(extension) + '\n');
        f.close();
        return run(QStringList{QStringLiteral("req"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=") + QLatin1String(name), QStringLiteral("-out"), csr} +
                   newKey(name)) &&
               run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                    pem(ca), QStringLiteral("-CAkey"), key(ca), QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext,
                    QStringLiteral("-out"), pem(name)});
    }

    // Holds every generated file and is removed with the object, so the certificates last exactly
    // as long as the suite's Certificates.
    QTemporaryDir dir_;
    bool ok_ = false;
};

// Builds the message for whatever control id the outbox hands it. The name is not ASCII, so the
// first test can check that PID.5.1 comes back unchanged through TLS.
Outbox::Build referral() {
    return [](const QString& id) {
        Patient p;
        p.id = QStringLiteral("M123456789");
        p.name = QStringLiteral("陳大文");
        return buildReferralMessage(p, {}, id, QDateTime::currentDateTime());
    };
}

class Tls : public ::testing::Test {
protected:
    // One set of certificates serves the whole suite, since each set costs several openssl runs.
    static void SetUpTestSuite() { certificates_ = new Certificates; }
    static void TearDownTestSuite() { delete certificates_; }
    // The backend check comes first: without TLS support no test here can run, whatever the
    // certificates.
    void SetUp() override {
        if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "Qt has no TLS backend";
        // An ASSERT failure in SetUp ends the test before its body runs.
        ASSERT_TRUE(certificates_->ok()) << "openssl could not make the test certificates";
    }
    const Certificates& c() const { return *certificates_; }

    static Certificates* certificates_;
};
Certificates* Tls::certificates_ = nullptr;

TEST_F(Tls, SendsToAReceiverWhoseCertificateVerifies) {
    ReceiverProcess receiver({QStringLiteral("AA"), {}, 1.0, 0, c().pem("receiver"), c().key("receiver")});
    ASSERT_NE(receiver.port(), 0);
    QTemporaryDir dir;
    ReferralSender sender(Outbox(dir.filePath(QStringLiteral("outbox"))),
                          ReceiverAddress{QStringLiteral("127.0.0.1"), receiver.port()}, kFast);
    // TLS on, trusting only the test CA, with no client certificate or key.
    sender.setTls({true, c().pem("ca"), {}, {}});
    const QString id = sender.send(referral());
    ASSERT_TRUE(ProcessUntil([&] { return sender.status().state == SendStatus::State::Acknowledged; }))
        << statusText(sender.status()).toStdString();
    // Exactly one message arrived, and it carries the control id that send returned.
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
    EXPECT_EQ(receiver.text(0, QStringLiteral("PID.5.1")), QStringLiteral("陳大文"));
}

TEST_F(Tls, SendsNothingToAReceiverItCannotTrust) {
    const struct {
        const char* name;
        const char* certificate;
        const char* status;  // the status begins so
    } cases[] = {
        {"certificate for another host", "elsewhere",
         "not sent: the receiver's certificate is for another host name than 127.0.0.1"},
        {"certificate from a stranger CA", "impostor", "not sent: the receiver's certificate is not trusted: "},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ReceiverProcess receiver({QStringLiteral("AA"), {}, 1.0, 0, c().pem(k.certificate), c().key(k.certificate)});
        ASSERT_NE(receiver.port(), 0);
        QTemporaryDir dir;
        ReferralSender sender(Outbox(dir.filePath(QStringLiteral("outbox"))),
                              ReceiverAddress{QStringLiteral("127.0.0.1"), receiver.port()}, kFast);
        sender.setTls({true, c().pem("ca"), {}, {}});
        sender.send(referral());
        ASSERT_TRUE(ProcessUntil([&] { return sender.status().state == SendStatus::State::NotSent; }))
            << statusText(sender.status()).toStdString();
        const QString text = statusText(sender.status());
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(k.status))) << text.toStdString();
        // Runs the event loop for 300 ms with a predicate that never holds, so a message that
        // arrived late would still show up in messages().
        ProcessUntil([] { return false; }, 300);
        EXPECT_TRUE(receiver.messages().empty());
        EXPECT_EQ(sender.outbox().count(), 1);  // kept, and tried again
    }
}

TEST_F(Tls, PresentsItsCertificateWhenTheReceiverAsks) {
    // The seventh option, the CA file, makes the receiver ask for a client certificate signed by
    // that CA.
    ReceiverProcess receiver(
        {QStringLiteral("AA"), {}, 1.0, 0, c().pem("receiver"), c().key("receiver"), c().pem("ca")});
    ASSERT_NE(receiver.port(), 0);
    const ReceiverAddress to{QStringLiteral("127.0.0.1"), receiver.port()};
    {
        // Without one the receiver ends the handshake: nothing arrives.
        QTemporaryDir dir;
        ReferralSender sender(Outbox(dir.filePath(QStringLiteral("outbox"))), to, kFast);
        sender.setTls({true, c().pem("ca"), {}, {}});
        sender.send(referral());
        // With no client certificate the sender reaches Retrying, not NotSent as in the previous
        // test. The block then ends this sender and its outbox directory before the second sender
        // is made.
        ASSERT_TRUE(ProcessUntil([&] { return sender.status().state == SendStatus::State::Retrying; }));
        EXPECT_TRUE(receiver.messages().empty());
    }
    QTemporaryDir dir;
    ReferralSender sender(Outbox(dir.filePath(QStringLiteral("outbox"))), to, kFast);
    // The desk certificate is signed by the CA the receiver trusts, so this time the handshake
    // completes.
    sender.setTls({true, c().pem("ca"), c().pem("desk"), c().key("desk")});
    const QString id = sender.send(referral());
    ASSERT_TRUE(ProcessUntil([&] { return sender.status().state == SendStatus::State::Acknowledged; }))
        << statusText(sender.status()).toStdString();
    // Only the second sender's id is present: nothing from the first sender reached the receiver.
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
}

// "Test connection": the receiver is reached as the sender reaches it, the
// result is said in plain words, and no message is sent.
TEST_F(Tls, TheConnectionTestSaysWhatHappenedAndSendsNothing) {
    // A port with nothing listening, used for the check after the loop.
    const std::uint16_t closed = tolvane::testing::unusedPort();
    const struct {
        const char* name;
        ReceiverOptions receiver;  // no certificate: plain MLLP
        TlsSettings tls;
        bool reached;
        const char* says;  // contained in the text
    } cases[] = {
        {"plain", {}, {}, true, "Connected to 127.0.0.1:"},
        {"TLS, trusted",
         {QStringLiteral("AA"), {}, 1.0, 0, c().pem("receiver"), c().key("receiver")},
         {true, c().pem("ca"), {}, {}},
         true,
         "over TLS; its certificate is trusted. Nothing was sent."},
        {"TLS, stranger CA",
         {QStringLiteral("AA"), {}, 1.0, 0, c().pem("impostor"), c().key("impostor")},
         {true, c().pem("ca"), {}, {}},
         false,
         ": the receiver's certificate is not trusted: "},
        {"TLS, another host",
         {QStringLiteral("AA"), {}, 1.0, 0, c().pem("elsewhere"), c().key("elsewhere")},
         {true, c().pem("ca"), {}, {}},
         false,
         "the receiver's certificate is for another host name than 127.0.0.1"},
        {"TLS, our certificate wanted",
         {QStringLiteral("AA"), {}, 1.0, 0, c().pem("receiver"), c().key("receiver"), c().pem("ca")},
         {true, c().pem("ca"), {}, {}},
         false,
         "Not connected to 127.0.0.1:"},
        {"TLS, our certificate given",
         {QStringLiteral("AA"), {}, 1.0, 0, c().pem("receiver"), c().key("receiver"), c().pem("ca")},
         {true, c().pem("ca"), c().pem("desk"), c().key("desk")},
         true,
         "its certificate is trusted"},
        {"TLS to a plain receiver, which waits for MLLP",
         {},
         {true, c().pem("ca"), {}, {}},
         false,
         "No answer from 127.0.0.1:"},
        {"a CA file that is not there",
         {},
         {true, QStringLiteral("/nonexistent/ca.pem"), {}, {}},
         false,
         "[hl7] ca_file = /nonexistent/ca.pem: no such file"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A default ReceiverOptions starts a plain MLLP receiver, so the cases without receiver
        // options still have something listening.
        ReceiverProcess receiver(k.receiver);
        ASSERT_NE(receiver.port(), 0);
        ReceiverCheck check;
        std::optional<std::pair<bool, QString>> result;
        QObject::connect(&check, &ReceiverCheck::finished,
                         [&](bool reached, const QString& text) { result.emplace(reached, text); });
        // The address, an empty field, 30s and the case's TLS settings, with 3s as start's second
        // argument. ProcessUntil allows up to 15000 ms for finished.
        check.start({ReceiverAddress{QStringLiteral("127.0.0.1"), receiver.port()}, {}, 30s, k.tls}, 3s);
        ASSERT_TRUE(ProcessUntil([&] { return result.has_value(); }, 15000));
        EXPECT_EQ(result->first, k.reached) << result->second.toStdString();
        EXPECT_TRUE(result->second.contains(QString::fromUtf8(k.says))) << result->second.toStdString();
        // finished has been emitted, so the check must report that it is no longer running.
        EXPECT_FALSE(check.running());
        // A 200 ms pause so that a message sent after finished would still be seen.
        ProcessUntil([] { return false; }, 200);
        EXPECT_TRUE(receiver.messages().empty());
    }
    // Nothing listening, and no receiver at all.
    ReceiverCheck check;
    std::optional<std::pair<bool, QString>> result;
    QObject::connect(&check, &ReceiverCheck::finished,
                     [&](bool reached, const QString& text) { result.emplace(reached, text); });
    // Called without the second argument. The port refuses the connection, and the expected text
    // names that along with the port number.
    check.start({ReceiverAddress{QStringLiteral("127.0.0.1"), closed}, {}, 30s, {}});
    ASSERT_TRUE(ProcessUntil([&] { return result.has_value(); }, 15000));
    EXPECT_EQ(*result, std::make_pair(false, QStringLiteral("Not connected to 127.0.0.1:%1: nothing accepts "
                                                            "connections on that port.")
                                                 .arg(closed)));
    result.reset();
    // With nothing set, finished is emitted inside start itself: result is checked without running
    // the event loop.
    check.start({});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::make_pair(false, QStringLiteral("No receiver is set.")));
}

// A TLS front that asks for our certificate and says why it ends the
// handshake (openssl s_server sends the alert; python's asyncio server
// closes without it): the status names the reason.
TEST_F(Tls, AFrontThatWantsOurCertificateIsNamedInTheStatus) {
    // A free port, chosen before s_server starts, for it to listen on.
    const std::uint16_t port = tolvane::testing::unusedPort();
    ASSERT_NE(port, 0);
    QProcess front;
    front.setProcessChannelMode(QProcess::MergedChannels);
    // -Verify 1 makes s_server demand a client certificate, and -verify_return_error ends the
    // handshake when none verifies. This sender has none configured, so it is refused with an
    // alert.
    front.start(QStringLiteral("openssl"),
                {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                 QStringLiteral("-cert"), c().pem("receiver"), QStringLiteral("-key"), c().key("receiver"),
                 QStringLiteral("-CAfile"), c().pem("ca"), QStringLiteral("-Verify"), QStringLiteral("1"),
                 QStringLiteral("-verify_return_error"), QStringLiteral("-quiet")});
    ASSERT_TRUE(front.waitForStarted());
    // waitForStarted only means the program launched, so the test dials until the port accepts a
    // plain TCP connection.
    ASSERT_TRUE(ProcessUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        return probe.waitForConnected(200);
    }));
    QTemporaryDir dir;
    ReferralSender sender(Outbox(dir.filePath(QStringLiteral("outbox"))),
                          ReceiverAddress{QStringLiteral("127.0.0.1"), port}, kFast);
    sender.setTls({true, c().pem("ca"), {}, {}});
    sender.send(referral());
    ASSERT_TRUE(ProcessUntil([&] { return sender.status().state == SendStatus::State::NotSent; }))
        << statusText(sender.status()).toStdString();
    // Unlike the receiver.py case, which reaches Retrying, the alert lets the status name the
    // reason and the state become NotSent.
    EXPECT_EQ(statusText(sender.status()), QStringLiteral("not sent: the receiver asks for our certificate, and "
                                                          "none is configured (client_certificate, client_key)"));
    EXPECT_EQ(sender.outbox().count(), 1);  // kept, and tried again
    // Kills the process, then waits, so s_server is gone before the QProcess is destroyed.
    front.kill();
    front.waitForFinished();
}

// setTls checks the files at once and throws Error; send is never called, so the port-1 address is
// never used. The cases are a missing CA file, a certificate with no key, a key path that does not
// exist, and a key file given as the certificate. Each error must name the setting at fault.
TEST_F(Tls, FilesThatAreNotPemAreAClearError) {
    QTemporaryDir dir;
    ReferralSender sender(Outbox(dir.filePath(QStringLiteral("outbox"))),
                          ReceiverAddress{QStringLiteral("127.0.0.1"), 1}, kFast);
    const QString missing = dir.filePath(QStringLiteral("none.pem"));
    const struct {
        TlsSettings tls;
        const char* says;
    } cases[] = {
        {{true, missing, {}, {}}, "ca_file"},
        {{true, {}, c().pem("desk"), {}}, "client_key"},
        {{true, {}, c().pem("desk"), missing}, "client_key"},
        {{true, {}, c().key("desk"), c().key("desk")}, "client_certificate"},
    };
    for (const auto& k : cases) {
        try {
            sender.setTls(k.tls);
            // Reached only if setTls did not throw.
            ADD_FAILURE() << k.says;
        } catch (const Error& e) {
            EXPECT_TRUE(QByteArray(e.what()).contains(k.says)) << e.what();
        }
    }
}

}  // namespace
}  // namespace tolvane::hl7
