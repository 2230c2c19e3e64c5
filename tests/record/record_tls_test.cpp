// SPDX-License-Identifier: GPL-3.0-or-later
// The record over TLS, fetched by openssl s_client with certificates the
// test makes: the same bytes as plain TCP, then close_notify; with a client
// CA, nothing for a client without a certificate signed by it.
#include "common/error.h"
#include "record/record_service.h"
#include "tests/support/audit_recorder.h"
#include "tests/support/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tuple>

using tolvane::parseIpNetwork;
using tolvane::RecordService;
using tolvane::audit::EventKind;
using tolvane::testing::AuditRecorder;
using tolvane::testing::Client;

namespace {

// Result of one openssl run; exitCode stays -1 when the process crashed or was killed, so that
// case differs from any exit code openssl itself returns.
struct Output {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs openssl with the given arguments and collects its exit code and both output streams.
// Standard input is closed at once, so no command waits for input from the test.
Output run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    p.closeWriteChannel();
    Output r;
    // waitForFinished returns false once 60 seconds pass; the process is then killed and awaited,
    // so no process is left running and what it wrote can still be read.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A CA, a server certificate, a client certificate the CA signed and one it
// did not, one of another CA, one expired and one not yet valid; EC keys, as
// they are quick to make.
class Certificates {
public:
    // All files go into dir_, which exists before this body runs. The order of steps matters:
    // ca.pem and its key must exist before client.csr is signed, and the openssl ca configuration
    // must be written before the two dated certificates are issued. A failing step is recorded as
    // a test failure, not thrown, so the remaining files are still attempted.
    Certificates() {
        make({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=Test Clinic CA"});
        make({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              path("server.key"), "-out", path("server.pem"), "-days", "2", "-subj", "/CN=127.0.0.1"});
        // This is only a request, not a certificate; client.pem, other.pem, expired.pem and
        // future.pem are all issued from it, so those cases share one subject and one key and
        // differ only in signer or validity.
        make({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              path("client.key"), "-out", path("client.csr"), "-subj", "/O=Clinic/CN=ward-3"});
        make({"x509", "-req", "-in", path("client.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
              "-CAcreateserial", "-out", path("client.pem"), "-days", "2"});
        make({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              path("stranger.key"), "-out", path("stranger.pem"), "-days", "2", "-subj", "/CN=stranger"});
        make({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              path("other-ca.key"), "-out", path("other-ca.pem"), "-days", "2", "-subj", "/CN=Other CA"});
        make({"x509", "-req", "-in", path("client.csr"), "-CA", path("other-ca.pem"), "-CAkey", path("other-ca.key"),
              "-CAcreateserial", "-out", path("other.pem"), "-days", "2"});
        // other.pem holds the client's public key, so the client key is copied under the name
        // clientCertificate("other") looks for.
        QFile::copy(path("client.key"), path("other.key"));
        // openssl ca sets both ends of the validity, which x509 cannot.
        QFile config(path("ca.cnf"));
        // The configuration names the index database, the output directory and the serial file
        // created next. The "any" policy requires only a commonName, and unique_subject = no lets
        // two certificates with the same subject both be issued.
        if (config.open(QIODevice::WriteOnly))
            config.write("[ca]\ndefault_ca = test\n[test]\ndatabase = " + path("index.txt").toUtf8() +
                         "\nnew_certs_dir = " + dir_.path().toUtf8() + "\nserial = " + path("serial").toUtf8() +
                         "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n");
        config.close();
        // openssl ca needs the index database to exist; an empty file is enough.
        QFile(path("index.txt")).open(QIODevice::WriteOnly);
        QFile serial(path("serial"));
        // The serial that openssl ca gives the first certificate it issues.
        if (serial.open(QIODevice::WriteOnly)) serial.write("01\n");
        serial.close();
        // Both certificates reuse client.csr and therefore carry the client's subject. One
        // validity window has already ended and the other has not yet begun.
        for (const auto& [name, from, to] : {std::tuple{"expired", "20200101000000Z", "20210101000000Z"},
                                             std::tuple{"future", "20990101000000Z", "21000101000000Z"}}) {
            // -batch answers openssl ca's confirmation prompts; -notext keeps the readable dump
            // out of the .pem file.
            make({"ca", "-batch", "-config", path("ca.cnf"), "-cert", path("ca.pem"), "-keyfile", path("ca.key"), "-in",
                  path("client.csr"), "-out", path((std::string(name) + ".pem").c_str()), "-startdate", from,
                  "-enddate", to, "-notext"});
            QFile::copy(path("client.key"), path((std::string(name) + ".key").c_str()));
        }
    }
    // Full path of a file in the temporary directory; file() returns the same path as std::string
    // for RecordService options.
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    std::string file(const char* name) const { return path(name).toStdString(); }

private:
    void make(const QStringList& args) {
        const Output r = run(args);
        if (r.exitCode != 0) ADD_FAILURE() << "openssl " << args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    // Removed, with all the files in it, when the Certificates object is destroyed.
    QTemporaryDir dir_;
};

// Certificates are made once per suite, since they take many openssl runs; each test gets a fresh
// recorder and service. audit is declared before service, so the service, which holds &audit, is
// destroyed first.
class RecordTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certs_ = new Certificates; }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }

    // Options that give the service a server certificate and key, with auditing into this
    // fixture's recorder; clientCa adds ca.pem as the client CA, so clients must then present a
    // certificate it signed.
    RecordService::Options options(bool clientCa) {
        RecordService::Options o;
        o.port = 0;
        o.audit = &audit;
        o.tls.emplace();
        o.tls->certificateFile = certs_->file("server.pem");
        o.tls->keyFile = certs_->file("server.key");
        if (clientCa) o.tls->clientCaFile = certs_->file("ca.pem");
        return o;
    }

    // s_client's output: the bytes received (-quiet: nothing else on
    // standard output); its standard error traces the alerts (-state).
    Output fetchTls(std::uint16_t port, const QStringList& extra = {}) {
        QStringList args{"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(port), "-quiet", "-state"};
        return run(args + extra);
    }
    // s_client arguments that present name.pem with name.key; for "other", "expired" and "future"
    // the key file is a copy of client.key.
    QStringList clientCertificate(const char* name) {
        const QString base = QString::fromLatin1(name);
        return {"-cert", certs_->path((base + ".pem").toLatin1().constData()), "-key",
                certs_->path((base + ".key").toLatin1().constData())};
    }

    static Certificates* certs_;
    AuditRecorder audit;
    RecordService service;
};

Certificates* RecordTls::certs_ = nullptr;

// Plain TCP and TLS must give a client the same bytes: the published record followed by one more
// CRLF; the TLS session must then end with close_notify, which -state traces on standard error.
TEST_F(RecordTls, SameBytesAsPlainThenCloseNotify) {
    service.activate(options(false));
    // The published text carries non-ASCII bytes as well, so the check also covers bytes passing
    // through TLS unchanged; the second argument is the patient id the audit event must carry.
    service.publish("<HL7XML>\xB3\xAF</HL7XML>\r\n", "M123456789");
    ASSERT_NE(service.tlsPort(), 0);
    const Output r = fetchTls(service.tlsPort());
    // The record already ends in CRLF, so it arrives ending in two.
    EXPECT_EQ(r.out.toStdString(), "<HL7XML>\xB3\xAF</HL7XML>\r\n\r\n") << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("SSL3 alert read:warning:close notify")) << r.err.toStdString();
    // The plain fetch runs after the TLS one, which is why events[1] below is the plain one.
    EXPECT_EQ(Client(service.port()).readAll(), r.out.toStdString());

    const auto events = audit.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, EventKind::recordFetched);
    EXPECT_EQ(events[0].transport, "tls");
    EXPECT_EQ(events[0].peerAddress, "127.0.0.1");
    // No client CA is configured, so no client certificate is asked for and the subject stays
    // empty.
    EXPECT_EQ(events[0].clientSubject, "");
    EXPECT_EQ(events[0].patientId, "M123456789");
    EXPECT_EQ(events[1].transport, "plain");
}

// A TLS 1.2 client is served, while a TLS 1.1 client gets no bytes and s_client exits with a
// failure.
TEST_F(RecordTls, OlderThanTls12GetsNothing) {
    service.activate(options(false));
    service.publish("R\r\n");
    EXPECT_EQ(fetchTls(service.tlsPort(), {"-tls1_2"}).out, "R\r\n\r\n");
    // Security level 0 lets s_client offer TLS 1.1 and suites it would otherwise refuse, so the
    // refusal can only come from the server.
    const Output old = fetchTls(service.tlsPort(), {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"});
    EXPECT_EQ(old.out, "") << old.err.toStdString();
    EXPECT_NE(old.exitCode, 0);
}

// With a client CA set, only a certificate signed by ca.pem gets the record; no certificate and a
// self-signed one both get nothing.
TEST_F(RecordTls, WithAClientCaOnlyItsCertificatesGetTheRecord) {
    auto o = options(true);
    o.plain = false;
    service.activate(o);
    service.publish("R\r\n", "M1");
    // With plain off, no plain listener is opened and port() reports 0.
    EXPECT_EQ(service.port(), 0);

    const Output none = fetchTls(service.tlsPort());
    EXPECT_EQ(none.out, "") << none.err.toStdString();
    const Output stranger = fetchTls(service.tlsPort(), clientCertificate("stranger"));
    EXPECT_EQ(stranger.out, "") << stranger.err.toStdString();
    const Output ward = fetchTls(service.tlsPort(), clientCertificate("client"));
    EXPECT_EQ(ward.out, "R\r\n\r\n") << ward.err.toStdString();

    // Two refusals and one fetch.
    std::vector<tolvane::audit::AuditEvent> fetches;
    // Each of the three connections adds one audit event; only the recordFetched ones are kept,
    // and exactly one is expected.
    for (const auto& e : audit.waitFor(3))
        if (e.kind == EventKind::recordFetched) fetches.push_back(e);
    ASSERT_EQ(fetches.size(), 1u) << "only the one with a good certificate fetched";
    EXPECT_EQ(fetches[0].transport, "tls");
    // The subject is checked by parts, so the test does not depend on how the service orders or
    // separates the name's components.
    EXPECT_NE(fetches[0].clientSubject.find("CN=ward-3"), std::string::npos) << fetches[0].clientSubject;
    EXPECT_NE(fetches[0].clientSubject.find("O=Clinic"), std::string::npos) << fetches[0].clientSubject;
}

// Every handshake the service refuses is audited, with the reason and the
// port; a certificate it saw is named.
TEST_F(RecordTls, EveryRefusedHandshakeIsAuditedWithItsReason) {
    auto o = options(true);
    o.plain = false;
    service.activate(o);
    service.publish("R\r\n", "M1");
    struct Case {
        const char* name;
        QStringList arguments;  // to s_client; empty: a plain TCP client
        const char* reason;
        const char* subject;  // part of client_certificate
    };
    const Case cases[] = {
        {"no certificate", {}, "no certificate", ""},
        {"self-signed", clientCertificate("stranger"), "unknown CA", "CN=stranger"},
        {"another CA", clientCertificate("other"), "unknown CA", "CN=ward-3"},
        {"expired", clientCertificate("expired"), "expired", "CN=ward-3"},
        {"not yet valid", clientCertificate("future"), "not yet valid", "CN=ward-3"},
        {"TLS 1.1", {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}, "protocol", ""},
        {"not TLS", {}, "protocol", ""},
    };
    // Events accumulate over the cases, so each case waits for one event more than the last and
    // inspects only the newest.
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This case opens a raw TCP connection to the TLS port and sends an HTTP request instead
        // of a handshake; whatever comes back must not contain the record.
        if (std::string(c.name) == "not TLS") {
            Client client(service.tlsPort());
            client.send("GET / HTTP/1.0\r\n\r\n");
            EXPECT_EQ(client.readAll().find("R\r\n"), std::string::npos);
        } else {
            const Output r = fetchTls(service.tlsPort(), c.arguments);
            EXPECT_EQ(r.out, "") << r.err.toStdString();
        }
        const auto events = audit.waitFor(++expected);
        ASSERT_EQ(events.size(), expected);
        const auto& e = events.back();
        EXPECT_EQ(e.kind, EventKind::recordRefused);
        EXPECT_EQ(e.reason, c.reason);
        EXPECT_EQ(e.peerAddress, "127.0.0.1");
        EXPECT_EQ(e.localPort, service.tlsPort());
        EXPECT_EQ(e.transport, "tls");
        // An empty subject matches any clientSubject, since find of an empty string returns 0, so
        // cases without a certificate only check the other fields.
        EXPECT_NE(e.clientSubject.find(c.subject), std::string::npos) << e.clientSubject;
    }
    // After every refusal the service still serves a client with a good certificate.
    EXPECT_EQ(fetchTls(service.tlsPort(), clientCertificate("client")).out, "R\r\n\r\n");
}

// TLS 1.2 offers authenticated encryption alone; TLS 1.3 has nothing else.
TEST_F(RecordTls, OnlyAeadSuitesInTls12) {
    service.activate(options(false));
    service.publish("R\r\n");
    // Each TLS 1.2 suite and whether the service must serve it; the last entry offers two suites
    // at once without ECDHE, and neither may be served.
    const struct {
        const char* suite;
        bool served;
    } cases[] = {
        {"ECDHE-ECDSA-AES128-GCM-SHA256", true}, {"ECDHE-ECDSA-AES256-GCM-SHA384", true},
        {"ECDHE-ECDSA-CHACHA20-POLY1305", true}, {"ECDHE-ECDSA-AES128-SHA", false},
        {"ECDHE-ECDSA-AES256-SHA384", false},    {"ECDHE-ECDSA-AES128-SHA256", false},
        {"AES128-GCM-SHA256:AES128-SHA", false},
    };
    for (const auto& c : cases) {
        // -tls1_2 pins the version, since -cipher does not set TLS 1.3 suites; a refused suite
        // must yield no bytes.
        const Output r = fetchTls(service.tlsPort(), {"-tls1_2", "-cipher", c.suite});
        EXPECT_EQ(r.out, c.served ? "R\r\n\r\n" : "") << c.suite << ": " << r.err.toStdString();
    }
}

TEST_F(RecordTls, AllowListHoldsForTlsToo) {
    auto o = options(false);
    o.allow.emplace(std::vector{*parseIpNetwork("127.0.0.1")});
    service.activate(o);
    service.publish("R\r\n");
    Client outsider(service.tlsPort(), "127.0.0.1", "127.0.0.2");
    EXPECT_EQ(outsider.readAll(), "");
    const auto events = audit.waitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::recordRefused);
    EXPECT_EQ(events[0].transport, "tls");
    EXPECT_EQ(fetchTls(service.tlsPort()).out, "R\r\n\r\n");
}

TEST_F(RecordTls, AFileThatCannotBeUsedIsNamedAndNothingIsServed) {
    struct Case {
        const char* key;
        // A pointer to the one Tls member the case overrides, so a single loop can break each file
        // option in turn.
        std::string RecordService::Options::Tls::*field;
        std::string value;
    };
    // Each case breaks one file: a missing certificate, a missing key, a key that does not match
    // server.pem, and a key file given where a CA certificate is expected.
    const Case cases[] = {
        {"tls_certificate", &RecordService::Options::Tls::certificateFile, "/nonexistent/cert.pem"},
        {"tls_key", &RecordService::Options::Tls::keyFile, "/nonexistent/key.pem"},
        {"tls_key", &RecordService::Options::Tls::keyFile, certs_->file("client.key")},         // not the server's
        {"tls_client_ca", &RecordService::Options::Tls::clientCaFile, certs_->file("ca.key")},  // not a certificate
    };
    for (const Case& c : cases) {
        // Each case starts from working options and replaces one file path through the member
        // pointer.
        auto o = options(false);
        (*o.tls).*c.field = c.value;
        // activate must throw tolvane::Error; if it returns, the case fails and the service is
        // deactivated so the next case starts inactive.
        try {
            service.activate(o);
            ADD_FAILURE() << c.key << " " << c.value << " was taken";
            service.deactivate();
        } catch (const tolvane::Error& e) {
            const std::string what = e.what();
            // The message must name both the option key and the file, so the faulty setting can be
            // found from the error alone.
            EXPECT_NE(what.find(c.key), std::string::npos) << what;
            EXPECT_NE(what.find(c.value), std::string::npos) << what;
        }
        EXPECT_FALSE(service.isActive()) << c.key;
    }
}

}  // namespace
