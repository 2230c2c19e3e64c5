// SPDX-License-Identifier: GPL-3.0-or-later
// MLLP inside TLS, against receiver.py wrapped in python's ssl module, with
// certificates made for the test by the openssl program: the referral goes
// only to a receiver whose certificate verifies and names the host dialled,
// and a receiver that asks for the sender's certificate gets it.
#include "common/error.h"
#include "hl7/referral_sender.h"
#include "tests/support/receiver_process.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane::hl7 {
namespace {

using namespace std::chrono_literals;
using tolvane::testing::ProcessUntil;
using tolvane::testing::ReceiverProcess;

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
    bool run(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QStringList newKey(const char* name) {
        return {QStringLiteral("-newkey"),
                QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"),
                QStringLiteral("-nodes"),
                QStringLiteral("-keyout"),
                key(name)};
    }
    bool makeCa(const char* name) {
        return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-days"),
                               QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=Test CA ") + QLatin1String(name), QStringLiteral("-out"),
                               pem(name)} +
                   newKey(name));
    }
    bool make(const char* name, const char* ca, const char* extension) {
        const QString csr = dir_.filePath(QLatin1String(name) + QStringLiteral(".csr"));
        const QString ext = dir_.filePath(QLatin1String(name) + QStringLiteral(".ext"));
        QFile f(ext);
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

    QTemporaryDir dir_;
    bool ok_ = false;
};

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
    static void SetUpTestSuite() { certificates_ = new Certificates; }
    static void TearDownTestSuite() { delete certificates_; }
    void SetUp() override {
        if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "Qt has no TLS backend";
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
    sender.setTls({true, c().pem("ca"), {}, {}});
    const QString id = sender.send(referral());
    ASSERT_TRUE(ProcessUntil([&] { return sender.status().state == SendStatus::State::Acknowledged; }))
        << statusText(sender.status()).toStdString();
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
    EXPECT_EQ(receiver.text(0, QStringLiteral("PID.5.1")), QStringLiteral("陳大文"));
}

TEST_F(Tls, SendsNothingToAReceiverItCannotTrust) {
    const struct {
        const char* name;
        const char* certificate;
        const char* why;  // in the status
    } cases[] = {
        {"certificate for another host", "elsewhere", "host name"},
        {"certificate from a stranger CA", "impostor", "not trusted"},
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
        EXPECT_TRUE(text.startsWith(QStringLiteral("not sent: the receiver's certificate is not trusted: ")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(k.why), Qt::CaseInsensitive)) << text.toStdString();
        ProcessUntil([] { return false; }, 300);
        EXPECT_TRUE(receiver.messages().empty());
        EXPECT_EQ(sender.outbox().count(), 1);  // kept, and tried again
    }
}

TEST_F(Tls, PresentsItsCertificateWhenTheReceiverAsks) {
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
        ASSERT_TRUE(ProcessUntil([&] { return sender.status().state == SendStatus::State::Retrying; }));
        EXPECT_TRUE(receiver.messages().empty());
    }
    QTemporaryDir dir;
    ReferralSender sender(Outbox(dir.filePath(QStringLiteral("outbox"))), to, kFast);
    sender.setTls({true, c().pem("ca"), c().pem("desk"), c().key("desk")});
    const QString id = sender.send(referral());
    ASSERT_TRUE(ProcessUntil([&] { return sender.status().state == SendStatus::State::Acknowledged; }))
        << statusText(sender.status()).toStdString();
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
}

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
            ADD_FAILURE() << k.says;
        } catch (const Error& e) {
            EXPECT_TRUE(QByteArray(e.what()).contains(k.says)) << e.what();
        }
    }
}

}  // namespace
}  // namespace tolvane::hl7
