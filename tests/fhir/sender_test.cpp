// SPDX-License-Identifier: GPL-3.0-or-later
// The FHIR sender against a real FHIR server (peer/peer.mjs on
// @medplum/fhir-router, validating every resource against R4): the Bundle
// arrives valid and reads back field by field; each way the server can
// answer is acted on as the outbox promises; a resend after a kill makes
// nothing twice; SMART backend tokens are fetched, verified by the server
// and renewed on a 401; TLS must name the host.
#include "common/error.h"
#include "fhir/fhir_sender.h"
#include "fhir/referral_bundle.h"
#include "tests/support/case_name.h"
#include "tests/support/fhir_peer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane::fhir {
namespace {

using namespace std::chrono_literals;
using hl7::SendStatus;
using tolvane::testing::FhirPeer;
using tolvane::testing::ProcessUntil;

// The identifier system for every patient in these tests; plainConfig and the Patient searches use
// it.
const QString kSystem = QStringLiteral("urn:oid:2.16.158.1.99");

// Name and observation mix CJK, emoji, quotes, a backslash, a tab, a line break and markup, so
// reading them back unchanged shows the Bundle escapes every one; only the id differs between
// calls.
Patient patient(const QString& id) {
    return Patient{.name = QStringLiteral("王小明 \"Ming\" \\ 😀\n2nd"),
                   .gender = QStringLiteral("Male"),
                   .id = id,
                   .phone = QStringLiteral("+886 912 345 678"),
                   .observation = QStringLiteral("胸痛 since 03:00, \"sharp\"\t<b>"),
                   .allergyDescription = QStringLiteral("penicillin & 盤尼西林"),
                   .allergySeverity = QStringLiteral("Severe")};
}

// A configuration with no auth aimed at the peer's own base URL; station holds a space and a slash
// and goes into referralSystem, and priority "A" is expected back as "asap".
FhirConfig plainConfig(const FhirPeer& peer) {
    FhirConfig c;
    c.baseUrl = QUrl(peer.baseUrl());
    c.identifierSystem = kSystem;
    c.organization = QStringLiteral("ER-DESK-1");
    c.priority = QStringLiteral("A");
    c.station = QStringLiteral("er desk/1");
    return c;
}

// One sender on an outbox of its own, with every event kept.
class Sending {
public:
    // The event handler is connected before start(), so no event from the first attempt is missed;
    // start() comes in the constructor so each queued referral goes out without further calls.
    Sending(const FhirConfig& config, const QString& outboxDir)
        : sender(FhirSender::outboxAt(outboxDir), config, {20ms, 200ms, 10000ms}) {
        QObject::connect(&sender, &FhirSender::event, [this](const hl7::ReferralEvent& e) { events.push_back(e); });
        sender.start();
    }
    // The builder receives the control id the sender picks and puts it in the Bundle; the same id
    // is returned, which later finds the ServiceRequest.
    QString queue(const Patient& p, const FhirConfig& c) {
        return sender.send([&](const QString& id) {
            return buildReferralBundle(p, {c.identifierSystem, c.organization, c.priority, c.station}, id,
                                       QDateTime::currentDateTime());
        });
    }
    // Runs the event loop through ProcessUntil until the sender's state equals state, with a 60000
    // limit; false means the state was never reached.
    bool waitFor(SendStatus::State state) {
        return ProcessUntil([&] { return sender.status().state == state; }, 60000);
    }
    // Searches newest first, so the latest event of that kind is returned; the pointer goes into
    // events and does not survive a later push_back that reallocates it.
    const hl7::ReferralEvent* last(hl7::ReferralEvent::Kind kind) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }
    FhirSender sender;
    std::vector<hl7::ReferralEvent> events;
};

class FhirServer : public ::testing::Test {
protected:
    // Port 0 means the peer never started; an ASSERT in SetUp stops the test before its body runs.
    void SetUp() override { ASSERT_NE(peer.port(), 0) << "the FHIR peer did not start"; }
    // The outbox lives in this test's temporary directory, so every test starts with it empty;
    // held referrals that are discarded are expected in the sibling fhir/rejected.
    QString outboxDir() const { return dir.filePath(QStringLiteral("fhir/outbox")); }
    FhirPeer peer;
    QTemporaryDir dir;
};

// The whole system|value token is percent-encoded, so for kSystem and "A1" the query becomes
// identifier=urn%3Aoid%3A2.16.158.1.99%7CA1.
QString search(const QString& system, const QString& value) {
    return QStringLiteral("identifier=") + QString::fromLatin1(QUrl::toPercentEncoding(system + u'|' + value));
}

TEST_F(FhirServer, BundleIsValidAndReadsBackWithEveryFieldMapped) {
    const FhirConfig c = plainConfig(peer);
    Sending s(c, outboxDir());
    const QString id = s.queue(patient(QStringLiteral("A123456789")), c);
    ASSERT_TRUE(s.waitFor(SendStatus::State::Acknowledged));
    // An acknowledged referral has left the outbox.
    EXPECT_EQ(s.sender.outbox().count(), 0);
    const QJsonArray log = peer.log();
    // One logged request with status 200 and no "errors" entry means the peer's R4 validation
    // passed the Bundle.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][QStringLiteral("status")].toInt(), 200) << QJsonDocument(log).toJson().toStdString();
    EXPECT_FALSE(log[0].toObject().contains(QStringLiteral("errors")));
    ASSERT_NE(s.last(hl7::ReferralEvent::Kind::Acknowledged), nullptr);
    // The acknowledgement reason carries the ServiceRequest reference the server created.
    EXPECT_TRUE(s.last(hl7::ReferralEvent::Kind::Acknowledged)->reason.contains(QStringLiteral("ServiceRequest/")));

    const QJsonArray patients = peer.search(QStringLiteral("Patient?") + search(kSystem, QStringLiteral("A123456789")));
    ASSERT_EQ(patients.size(), 1);
    const QJsonObject pt = patients[0].toObject();
    // patient({}) differs only in id, so its name is the exact text that was sent.
    EXPECT_EQ(pt["name"][0]["text"].toString(), patient({}).name);  // CJK, emoji, quotes, backslash, line break
    // The gender "Male" arrives as the FHIR code "male".
    EXPECT_EQ(pt["gender"].toString(), QStringLiteral("male"));
    EXPECT_EQ(pt["telecom"][0]["system"].toString(), QStringLiteral("phone"));
    EXPECT_EQ(pt["telecom"][0]["value"].toString(), QStringLiteral("+886 912 345 678"));
    const QString patientRef = QStringLiteral("Patient/") + pt["id"].toString();

    // The ServiceRequest is identified by the station's referral system and the control id that
    // queue returned.
    const QJsonArray requests = peer.search(QStringLiteral("ServiceRequest?") + search(referralSystem(c.station), id));
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject sr = requests[0].toObject();
    EXPECT_EQ(sr["status"].toString(), QStringLiteral("active"));
    EXPECT_EQ(sr["intent"].toString(), QStringLiteral("order"));
    // Priority "A" from plainConfig arrives as "asap".
    EXPECT_EQ(sr["priority"].toString(), QStringLiteral("asap"));
    EXPECT_EQ(sr["category"][0]["coding"][0]["system"].toString(), QStringLiteral("http://snomed.info/sct"));
    EXPECT_EQ(sr["category"][0]["coding"][0]["code"].toString(), QStringLiteral("3457005"));
    EXPECT_EQ(sr["subject"]["reference"].toString(), patientRef);
    EXPECT_TRUE(QDateTime::fromString(sr["authoredOn"].toString(), Qt::ISODate).isValid());
    EXPECT_EQ(sr["requester"]["type"].toString(), QStringLiteral("Organization"));
    EXPECT_EQ(sr["requester"]["identifier"]["value"].toString(), QStringLiteral("ER-DESK-1"));
    // Two supporting entries are expected: the Observation and the AllergyIntolerance, matched by
    // reference at the end of the test.
    ASSERT_EQ(sr["supportingInfo"].toArray().size(), 2);

    // Observation and AllergyIntolerance are found through the patient reference, not by
    // identifier.
    const QJsonArray observations = peer.search(QStringLiteral("Observation?subject=") + patientRef);
    ASSERT_EQ(observations.size(), 1);
    const QJsonObject obs = observations[0].toObject();
    EXPECT_EQ(obs["status"].toString(), QStringLiteral("final"));
    EXPECT_EQ(obs["code"]["coding"][0]["system"].toString(), QStringLiteral("http://loinc.org"));
    EXPECT_EQ(obs["code"]["coding"][0]["code"].toString(), QStringLiteral("8661-1"));
    EXPECT_EQ(obs["valueString"].toString(), patient({}).observation);

    const QJsonArray allergies = peer.search(QStringLiteral("AllergyIntolerance?patient=") + patientRef);
    ASSERT_EQ(allergies.size(), 1);
    const QJsonObject al = allergies[0].toObject();
    EXPECT_EQ(al["clinicalStatus"]["coding"][0]["code"].toString(), QStringLiteral("active"));
    // The allergy is sent as unconfirmed and its severity "Severe" arrives lower-cased.
    EXPECT_EQ(al["verificationStatus"]["coding"][0]["code"].toString(), QStringLiteral("unconfirmed"));
    EXPECT_EQ(al["category"][0].toString(), QStringLiteral("medication"));
    EXPECT_EQ(al["code"]["text"].toString(), QStringLiteral("penicillin & 盤尼西林"));
    EXPECT_EQ(al["reaction"][0]["severity"].toString(), QStringLiteral("severe"));

    const QStringList supporting{sr["supportingInfo"][0]["reference"].toString(),
                                 sr["supportingInfo"][1]["reference"].toString()};
    EXPECT_TRUE(supporting.contains(QStringLiteral("Observation/") + obs["id"].toString()));
    EXPECT_TRUE(supporting.contains(QStringLiteral("AllergyIntolerance/") + al["id"].toString()));
}

// The same Bundle, with a fixed control id, is sent by two senders in turn on the same outbox
// directory; the server answers 200 both times, yet each resource type must exist only once.
TEST_F(FhirServer, SendingTheSameReferralAgainCreatesNothingTwice) {
    const FhirConfig c = plainConfig(peer);
    // Organization and priority are left empty here, which the builder accepts.
    const QByteArray bundle = buildReferralBundle(patient(QStringLiteral("B1")), {kSystem, {}, {}, c.station},
                                                  QStringLiteral("26121405000000000001"), QDateTime::currentDateTime());
    for (int i = 0; i < 2; ++i) {
        // Each Sending is destroyed at the end of its pass, so the second send comes from a fresh
        // sender.
        Sending s(c, outboxDir());
        s.sender.send([&](const QString&) { return bundle; });
        ASSERT_TRUE(s.waitFor(SendStatus::State::Acknowledged));
    }
    EXPECT_EQ(peer.statuses(), (QStringList{QStringLiteral("200"), QStringLiteral("200")}));
    // A search with no parameters returns every resource of that type.
    for (const char* type : {"Patient", "ServiceRequest", "Observation", "AllergyIntolerance"})
        EXPECT_EQ(peer.search(QLatin1String(type)).size(), 1) << type;
}

// One scripted server answer and what the sender must do about it.
struct Behaviour {
    const char* name;
    const char* script;  // JSON: what the first request gets
    SendStatus::State first;
    // The drop case gives an empty reason, which every reason contains, so only the state is
    // checked there.
    const char* reason;    // in the Retrying or Held event
    // The peer records a dropped connection as "dropped" and an unscripted answer as "200".
    QStringList statuses;  // the peer's, at the end
};

class ServerBehaviour : public FhirServer, public ::testing::WithParamInterface<Behaviour> {};

// The script covers only the first requests; later ones are handled normally, so each case ends
// with a 200.
TEST_P(ServerBehaviour, IsActedOnAndTheReferralArrivesOnce) {
    const Behaviour& b = GetParam();
    peer.script(QJsonDocument::fromJson(b.script).array());
    const FhirConfig c = plainConfig(peer);
    Sending s(c, outboxDir());
    QElapsedTimer clock;
    clock.start();
    s.queue(patient(QStringLiteral("C1")), c);
    ASSERT_TRUE(s.waitFor(b.first));
    const auto kind =
        b.first == SendStatus::State::Held ? hl7::ReferralEvent::Kind::Held : hl7::ReferralEvent::Kind::Retrying;
    ASSERT_NE(s.last(kind), nullptr);
    EXPECT_TRUE(s.last(kind)->reason.contains(QLatin1String(b.reason))) << s.last(kind)->reason.toStdString();
    // While retrying or held, the referral stays in the outbox.
    EXPECT_EQ(s.sender.outbox().count(), 1);
    if (b.first == SendStatus::State::Held) {
        // For a held referral the status reason is exactly the server's diagnostics text.
        EXPECT_EQ(s.sender.status().reason, QLatin1String(b.reason));
        // retryHeld sends it again; the script is used up by then, so the second answer is 200.
        s.sender.retryHeld();
    }
    ASSERT_TRUE(s.waitFor(SendStatus::State::Acknowledged));
    // A Retry-After of 2 seconds must delay the resend; 1900 allows for timer granularity.
    if (QByteArray(b.script).contains("retryAfter")) {
        EXPECT_GE(clock.elapsed(), 1900);
    }
    EXPECT_EQ(peer.statuses(), b.statuses);
    // Whatever the failures in between, the referral ends up as one Patient and one
    // ServiceRequest.
    EXPECT_EQ(peer.search(QStringLiteral("Patient")).size(), 1);
    EXPECT_EQ(peer.search(QStringLiteral("ServiceRequest")).size(), 1);
}

const QString k200 = QStringLiteral("200");

// Each instance is named by the Behaviour's name field.
INSTANTIATE_TEST_SUITE_P(Answers, ServerBehaviour,
                         ::testing::Values(Behaviour{"BadRequestIsHeldWithTheDiagnostics",
                                                     R"([{"status":400,"outcome":"Patient.name: too odd"}])",
                                                     SendStatus::State::Held,
                                                     "Patient.name: too odd",
                                                     {QStringLiteral("400"), k200}},
                                           Behaviour{"TooManyRequestsWaitsForRetryAfter",
                                                     R"([{"status":429,"retryAfter":"2"}])",
                                                     SendStatus::State::Retrying,
                                                     "trying again in 2 s",
                                                     {QStringLiteral("429"), k200}},
                                           Behaviour{"UnavailableIsRetried",
                                                     R"([{"status":503},{"status":503}])",
                                                     SendStatus::State::Retrying,
                                                     "HTTP 503",
                                                     {QStringLiteral("503"), QStringLiteral("503"), k200}},
                                           Behaviour{"ConnectionDroppedMidAnswerIsRetried",
                                                     R"([{"drop":true}])",
                                                     SendStatus::State::Retrying,
                                                     "",
                                                     {QStringLiteral("dropped"), k200}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FhirServer, DiscardingAHeldReferralMovesItToRejectedAndGoesOn) {
    // A 422 with diagnostics holds the referral just as a 400 does.
    peer.script(QJsonDocument::fromJson(R"([{"status":422,"outcome":"unknown code"}])").array());
    const FhirConfig c = plainConfig(peer);
    Sending s(c, outboxDir());
    s.queue(patient(QStringLiteral("D1")), c);
    ASSERT_TRUE(s.waitFor(SendStatus::State::Held));
    s.queue(patient(QStringLiteral("D2")), c);  // waits behind the held one
    // A predicate that never holds simply runs the event loop for 300, giving D2 the chance to go
    // out if it were going to.
    ProcessUntil([] { return false; }, 300);
    // Only the held referral reached the server: the one behind it waits.
    EXPECT_EQ(peer.statuses(), QStringList{QStringLiteral("422")});
    // discardHeld moves the held Bundle to fhir/rejected and the sender goes on to D2.
    s.sender.discardHeld();
    ASSERT_TRUE(s.waitFor(SendStatus::State::Acknowledged));
    EXPECT_EQ(
        QDir(dir.filePath(QStringLiteral("fhir/rejected"))).entryList({QStringLiteral("*.json")}, QDir::Files).size(),
        1);
    EXPECT_EQ(peer.search(QStringLiteral("Patient?") + search(kSystem, QStringLiteral("D2"))).size(), 1);
    // The discarded referral never created its Patient.
    EXPECT_EQ(peer.search(QStringLiteral("Patient?") + search(kSystem, QStringLiteral("D1"))).size(), 0);
}

// The program is killed after the server has made the resources and before
// its answer arrives, so the Bundle is still in the outbox: sent again on
// restart, it makes no second Patient or ServiceRequest.
TEST_F(FhirServer, ResendAfterKillCreatesNoSecondPatientOrRequest) {
    // commitThenHang makes the peer store the resources and then never answer, logging "hung".
    peer.script(QJsonDocument::fromJson(R"([{"commitThenHang":true}])").array());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With XDG_DATA_HOME at the temporary directory, the program's default outbox is
    // dir/tolvane/fhir/outbox.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TOLVANE_FHIR_OUTBOX_SENDER),
                  {QStringLiteral("--base-url"), peer.baseUrl(), QStringLiteral("--queue"), QStringLiteral("K")});
    // Kill only once the peer holds the request, so the resources exist but no answer was
    // received.
    ASSERT_TRUE(ProcessUntil([&] { return peer.statuses() == QStringList{QStringLiteral("hung")}; }, 60000));
    program.kill();  // SIGKILL
    program.waitForFinished(10000);
    const QString outbox = dir.filePath(QStringLiteral("tolvane/fhir/outbox"));  // the program's default
    // The Bundle survived the kill in the outbox.
    ASSERT_EQ(FhirSender::outboxAt(outbox).count(), 1);

    FhirConfig c = plainConfig(peer);
    // A new sender on the program's outbox starts at once and resends the queued Bundle.
    Sending s(c, outbox);
    ASSERT_TRUE(s.waitFor(SendStatus::State::Acknowledged));
    EXPECT_EQ(peer.statuses(), (QStringList{QStringLiteral("hung"), k200}));
    EXPECT_EQ(
        peer.search(QStringLiteral("Patient?") + search(QStringLiteral("urn:oid:2.16.158.1"), QStringLiteral("K-1")))
            .size(),
        1);
    // The resend added nothing: one Patient and one ServiceRequest in total.
    EXPECT_EQ(peer.search(QStringLiteral("Patient")).size(), 1);
    EXPECT_EQ(peer.search(QStringLiteral("ServiceRequest")).size(), 1);
}

// Certificates made for the test by the openssl program.
class Certificates {
public:
    Certificates() {
        for (const char* host : {"127.0.0.1", "wrong.example"}) {
            const QString name = QLatin1String(host);
            const QString san = name.front().isDigit() ? QStringLiteral("IP:") + name : QStringLiteral("DNS:") + name;
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                     QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=") + name, QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + san,
                     QStringLiteral("-keyout"), key(host), QStringLiteral("-out"), pem(host)});
            // ok_ stays true only while each openssl run finishes within 60000 and exits 0.
            ok_ = ok_ && p.waitForFinished(60000) && p.exitCode() == 0;
        }
    }
    bool ok() const { return ok_; }
    QString pem(const char* host) const { return dir_.filePath(QLatin1String(host) + QStringLiteral(".pem")); }
    QString key(const char* host) const { return dir_.filePath(QLatin1String(host) + QStringLiteral(".key")); }

private:
    QTemporaryDir dir_;
    bool ok_ = true;
};

TEST(FhirTls, OnlyAServerWhoseCertificateNamesTheHostGetsTheReferral) {
    Certificates certs;
    ASSERT_TRUE(certs.ok());
    for (const char* host : {"wrong.example", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        FhirPeer peer({QStringLiteral("--cert"), certs.pem(host), QStringLiteral("--key"), certs.key(host)});
        ASSERT_NE(peer.port(), 0);
        // A fresh directory per host keeps each run's outbox separate.
        QTemporaryDir dir;
        FhirConfig c = plainConfig(peer);
        c.caFile = certs.pem(host);
        Sending s(c, dir.filePath(QStringLiteral("outbox")));
        s.queue(patient(QStringLiteral("T1")), c);
        if (QByteArray(host) == "wrong.example") {
            ASSERT_TRUE(s.waitFor(SendStatus::State::NotSent));
            // Refused at TLS, the referral stays queued and the peer logs no request.
            EXPECT_TRUE(s.sender.status().reason.contains(QStringLiteral("not trusted")));
            EXPECT_EQ(s.sender.outbox().count(), 1);
            EXPECT_TRUE(peer.statuses().isEmpty());
        } else {
            ASSERT_TRUE(s.waitFor(SendStatus::State::Acknowledged));
            EXPECT_EQ(peer.statuses(), QStringList{QStringLiteral("200")});
        }
    }
}

// A token file in `dir`, the user's own with mode 0600.
QString tokenFileWith(const QTemporaryDir& dir, const QByteArray& content) {
    const QString path = dir.filePath(QStringLiteral("token"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

TEST(FhirAuth, BearerTokenFromItsFileReachesTheServer) {
    // The peer accepts only requests carrying this exact bearer token.
    FhirPeer peer({QStringLiteral("--bearer"), QStringLiteral("s3cret-token")});
    ASSERT_NE(peer.port(), 0);
    QTemporaryDir dir;
    // The trailing line feed is not part of the token, as readTokenFile keeps only the first line.
    const QString tokenFile = tokenFileWith(dir, "s3cret-token\n");
    FhirConfig c = plainConfig(peer);
    c.auth = Auth::Bearer;
    c.tokenFile = tokenFile;
    Sending s(c, dir.filePath(QStringLiteral("outbox")));
    s.queue(patient(QStringLiteral("E1")), c);
    ASSERT_TRUE(s.waitFor(SendStatus::State::Acknowledged));
    EXPECT_EQ(peer.statuses(), QStringList{QStringLiteral("200")});
}

// The keyring's token (fhir_token.h puts it in the configuration) wins over
// a stale file, and serves alone without one.
TEST(FhirAuth, BearerTokenFromTheKeyringWinsOverTheFile) {
    FhirPeer peer({QStringLiteral("--bearer"), QStringLiteral("s3cret-token")});
    ASSERT_NE(peer.port(), 0);
    QTemporaryDir dir;
    const QString tokenFile = tokenFileWith(dir, "old-token\n");
    // First with a stale file next to the keyring token, then with no file at all; the peer only
    // accepts s3cret-token, so a 200 on both passes shows bearerToken was used.
    for (const QString& file : {tokenFile, QString()}) {
        FhirConfig c = plainConfig(peer);
        c.auth = Auth::Bearer;
        c.tokenFile = file;
        c.bearerToken = "s3cret-token";
        Sending s(c, dir.filePath(QStringLiteral("outbox")));
        // Distinct patient ids per pass keep the two referrals apart.
        s.queue(patient(file.isEmpty() ? QStringLiteral("K2") : QStringLiteral("K1")), c);
        ASSERT_TRUE(s.waitFor(SendStatus::State::Acknowledged));
    }
    EXPECT_EQ(peer.statuses(), (QStringList{QStringLiteral("200"), QStringLiteral("200")}));
    FhirConfig none = plainConfig(peer);
    none.auth = Auth::Bearer;
    // Bearer auth with neither a token file nor a token makes the constructor throw Error.
    EXPECT_THROW(FhirSender(FhirSender::outboxAt(dir.filePath(QStringLiteral("outbox"))), none, {}), Error);
}

// The token endpoint verifies our signed assertion with jose; the tokens it
// issued are revoked midway, so the next request meets a 401 and a new token
// is fetched once.
class SmartBackend : public ::testing::TestWithParam<const char*> {};

// RS384 gets an RSA key and ES384 an EC P-384 key; the peer is given only the public half, with
// which it verifies the signed assertion sent for client tolvane-er-1.
TEST_P(SmartBackend, TokenIsFetchedWithASignedAssertionAndRenewedOnce401) {
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("client.key"));
    const QString pub = dir.filePath(QStringLiteral("client.pub"));
    const QString algorithm = QLatin1String(GetParam());
    QStringList genkey{QStringLiteral("genpkey"), QStringLiteral("-out"), key, QStringLiteral("-algorithm")};
    genkey << (algorithm == u"RS384" ? QStringList{QStringLiteral("RSA")}
                                     : QStringList{QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                                                   QStringLiteral("ec_paramgen_curve:P-384")});
    ASSERT_EQ(QProcess::execute(QStringLiteral("openssl"), genkey), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), key,
                                                            QStringLiteral("-pubout"), QStringLiteral("-out"), pub}),
              0);
    FhirPeer peer({QStringLiteral("--client-id"), QStringLiteral("tolvane-er-1"), QStringLiteral("--client-key"), pub});
    ASSERT_NE(peer.port(), 0);
    FhirConfig c = plainConfig(peer);
    c.auth = Auth::SmartBackend;
    // The token endpoint lives under the peer's root rather than the FHIR base URL.
    c.smart = {QUrl(peer.root() + QStringLiteral("/auth/token")), QStringLiteral("tolvane-er-1"), key,
               QStringLiteral("system/Patient.write system/ServiceRequest.write")};
    Sending s(c, dir.filePath(QStringLiteral("outbox")));
    s.queue(patient(QStringLiteral("S1")), c);
    ASSERT_TRUE(s.waitFor(SendStatus::State::Acknowledged));
    // Sent with the cached token: two FHIR requests so far and no second fetch.
    s.queue(patient(QStringLiteral("S2")), c);  // the cached token
    ASSERT_TRUE(ProcessUntil([&] { return peer.statuses().size() == 2 && s.sender.outbox().count() == 0; }));
    // After revocation the next request meets a 401, a new token is fetched, and the resend is
    // answered 200.
    peer.revokeTokens();
    s.queue(patient(QStringLiteral("S3")), c);
    // ProcessUntil is called without a limit here, so its own default applies.
    ASSERT_TRUE(ProcessUntil([&] { return s.sender.outbox().count() == 0; }));
    EXPECT_EQ(peer.statuses(), (QStringList{k200, k200, QStringLiteral("401"), k200}));
    int tokens = 0;
    // Only the token endpoint's entries are counted: one fetch at first and one renewal, each
    // answered 200 and each asking for the configured scope.
    for (const QJsonValue& e : peer.log()) {
        if (e[QStringLiteral("url")].toString() != u"/auth/token") continue;
        ++tokens;
        EXPECT_EQ(e[QStringLiteral("status")].toInt(), 200) << e[QStringLiteral("error")].toString().toStdString();
        EXPECT_EQ(e[QStringLiteral("scope")].toString(), c.smart.scope);
    }
    EXPECT_EQ(tokens, 2);
}

// One run per signing algorithm, named after it.
INSTANTIATE_TEST_SUITE_P(Keys, SmartBackend, ::testing::Values("RS384", "ES384"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tolvane::fhir
