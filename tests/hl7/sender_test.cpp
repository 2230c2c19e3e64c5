// SPDX-License-Identifier: GPL-3.0-or-later
// The sender against an independent receiver: receiver.py on Debian's
// python3-hl7, which parses every message with that library and answers as
// each case asks.
#include "common/error.h"
#include "hl7/referral_sender.h"
#include "tests/support/receiver_process.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tolvane::hl7 {
namespace {

using namespace std::chrono_literals;
using tolvane::testing::ProcessUntil;
using tolvane::testing::ReceiverOptions;
using tolvane::testing::ReceiverProcess;

// Short pauses so retries happen within the test; the doubling itself is
// checked in mllp_test.cpp.
constexpr ReferralSender::Timing kFast{20ms, 200ms, 10000ms};
// For a receiver that answers late or never: the wait ends well before the
// late answer comes.
constexpr ReferralSender::Timing kShortWait{20ms, 200ms, 700ms};

const Patient kPatient{.name = QStringLiteral("陳大文 |^~\\& Wendo"),
                       .gender = QStringLiteral("Male"),
                       .id = QStringLiteral("M123456789"),
                       .phone = QStringLiteral("886-27183940"),
                       .observation = QStringLiteral("頭痛，胃痛\r\nheadache"),
                       .allergyDescription = QStringLiteral("Hypersensitivity to penicillin"),
                       .allergySeverity = QStringLiteral("Severe")};
const ReferralParties kParties{QStringLiteral("Tolvane ER"), QStringLiteral("ENGINE"), QStringLiteral("臺北醫院"),
                               QStringLiteral("D1234"),      QStringLiteral("林醫師"), QStringLiteral("S"),
                               QStringLiteral("TPE-HOSP"),   QStringLiteral("MR"),     QStringLiteral("er-desk-1")};

Outbox::Build referral(Patient p = kPatient, ReferralParties parties = kParties) {
    return
        [p, parties](const QString& id) { return buildReferralMessage(p, parties, id, QDateTime::currentDateTime()); };
}

struct Sending {
    explicit Sending(std::uint16_t port, ReferralSender::Timing timing = kFast)
        : sender(Outbox(dir.path() + QStringLiteral("/outbox")), ReceiverAddress{QStringLiteral("127.0.0.1"), port},
                 timing) {
        QObject::connect(&sender, &ReferralSender::statusChanged,
                         [this](const SendStatus& s) { states.push_back(s.state); });
    }
    bool settled() {
        return ProcessUntil([this] {
            const auto s = sender.status().state;
            return sender.outbox().count() == 0 &&
                   (s == SendStatus::State::Acknowledged || s == SendStatus::State::Rejected);
        });
    }
    bool saw(SendStatus::State s) const { return std::find(states.begin(), states.end(), s) != states.end(); }

    QTemporaryDir dir;
    ReferralSender sender;
    std::vector<SendStatus::State> states;
};

bool waitFor(const std::function<bool()>& done) { return ProcessUntil(done); }
// Lets events run for a while, to see that nothing more happens.
void idle(int milliseconds) {
    ProcessUntil([] { return false; }, milliseconds);
}

TEST(Sender, ActsOnEachAnswer) {
    using S = SendStatus::State;
    const QString reason = QStringLiteral("Unknown patient ^ ID");
    const struct {
        const char* answers;
        S state;
        qsizetype left;    // in the outbox afterwards
        int received;      // messages the receiver got
        bool kept;         // in rejected/ with its reason
        const char* text;  // %1: the control id
    } cases[] = {
        {"AA", S::Acknowledged, 0, 1, false, "acknowledged, control id %1"},
        {"CA-AA", S::Acknowledged, 0, 1, false, "acknowledged, control id %1"},
        {"AE", S::Held, 1, 1, false,
         "held by the hospital, control id %1, patient ID M123456789: Unknown patient ^ ID"},
        {"CE", S::Held, 1, 1, false,
         "held by the hospital, control id %1, patient ID M123456789: Unknown patient ^ ID"},
        {"AR", S::Rejected, 0, 1, true, "rejected, control id %1: Unknown patient ^ ID"},
        {"CR", S::Rejected, 0, 1, true, "rejected, control id %1: Unknown patient ^ ID"},
        {"ERR-AR", S::Rejected, 0, 1, true, "rejected, control id %1: Unknown patient ^ ID"},  // reason only in ERR
        // Read leniently, so not sent again.
        {"junk-AA", S::Acknowledged, 0, 1, false, "acknowledged, control id %1"},
        {"lower-AA", S::Acknowledged, 0, 1, false, "acknowledged, control id %1"},
        {"v27-AA", S::Acknowledged, 0, 1, false, "acknowledged, control id %1"},
        // A NAK block: once more on the same connection.
        {"NAK,AA", S::Acknowledged, 0, 2, false, "acknowledged, control id %1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        ReceiverProcess receiver({QString::fromLatin1(c.answers), reason});
        ASSERT_NE(receiver.port(), 0);
        Sending s(receiver.port());
        QSignalSpy refused(&s.sender, &ReferralSender::rejected);
        const QString id = s.sender.send(referral());
        ASSERT_TRUE(waitFor([&] { return s.sender.status().state == c.state; })) << int(s.sender.status().state);
        idle(300);
        EXPECT_EQ(s.sender.status().state, c.state);
        EXPECT_EQ(s.sender.outbox().count(), c.left);
        EXPECT_EQ(receiver.controlIds(), QStringList(c.received, id));  // not retried
        EXPECT_FALSE(s.saw(S::Retrying));
        EXPECT_EQ(statusText(s.sender.status()), QString::fromUtf8(c.text).arg(id));
        const QString rejected = s.sender.outbox().rejectedDirectory();
        if (c.kept) {
            ASSERT_EQ(refused.size(), 1);
            EXPECT_EQ(refused[0][1].toString(), reason);
            QFile why(rejected + QStringLiteral("/0000000000000001.reason"));
            ASSERT_TRUE(why.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QString::fromUtf8(why.readAll()).contains(reason));
            EXPECT_TRUE(QFile::exists(rejected + QStringLiteral("/0000000000000001.er7")));
        } else {
            EXPECT_EQ(refused.size(), 0);
            EXPECT_FALSE(QFile::exists(rejected));
        }
        if (QByteArray(c.answers) == "CA-AA") {
            EXPECT_TRUE(s.saw(S::Accepted));  // "accepted", then "acknowledged"
        }
    }
}

// Each pair of acknowledgement modes against each answer: what becomes of
// the referral and how many copies the receiver gets. Where a CA completes
// it at once, the ACK timeout is an hour: had the sender waited for an AA
// there, the case would not end.
TEST(Sender, AcknowledgementModesAsTheHeaderDeclaresThem) {
    using S = SendStatus::State;
    using C = AckCondition;
    struct Mode {
        const char* name;
        AckModes modes;
        bool caWaits;  // MSH-16 AL or original mode: a CA may be followed
    };
    const Mode alNe{"AL/NE", {C::Always, C::Never}, false}, alEr{"AL/ER", {C::Always, C::OnError}, false},
        alAl{"AL/AL", {C::Always, C::Always}, true}, neAl{"NE/AL", {C::Never, C::Always}, true},
        original{"original", {C::Unset, C::Unset}, true};
    struct Case {
        const char* answers;  // per copy received; the last repeats
        Mode mode;
        S state;
        int copies;
        qsizetype left;  // in the outbox afterwards
    };
    std::vector<Case> cases{
        // A CA alone (the receiver answers AA only to a second copy).
        {"CA,AA", alNe, S::Accepted, 1, 0}, {"CA,AA", alEr, S::Accepted, 1, 0},
        {"CA,AA", alAl, S::Accepted, 1, 0},                                              // after the wait for an AA
        {"CA,AA", neAl, S::Accepted, 1, 0}, {"CA,AA", original, S::Acknowledged, 2, 0},  // a CA does not complete it
    };
    for (const Mode& m : {alNe, alEr, alAl, neAl, original}) {
        cases.push_back({"CA-AA", m, S::Acknowledged, 1, 0});  // the AA that came with the CA is taken
        cases.push_back({"AA", m, S::Acknowledged, 1, 0});
        cases.push_back({"AE", m, S::Held, 1, 1});
        cases.push_back({"CE", m, S::Held, 1, 1});
        cases.push_back({"AR", m, S::Rejected, 1, 0});
        cases.push_back({"CR", m, S::Rejected, 1, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answers) + " under " + c.mode.name);
        ReceiverProcess receiver({QString::fromLatin1(c.answers), QStringLiteral("why")});
        ASSERT_NE(receiver.port(), 0);
        ReferralSender::Timing timing = kFast;
        timing.ackTimeout = c.mode.caWaits ? 700ms : std::chrono::milliseconds(std::chrono::hours(1));
        Sending s(receiver.port(), timing);
        ReferralParties parties = kParties;
        parties.acks = c.mode.modes;
        const QString id = s.sender.send(referral(kPatient, parties));
        ASSERT_TRUE(waitFor([&] {
            return s.sender.status().state == c.state && s.sender.outbox().count() == c.left &&
                   receiver.messages().size() == std::size_t(c.copies);
        })) << statusText(s.sender.status()).toStdString();
        idle(300);
        EXPECT_EQ(s.sender.status().state, c.state);
        EXPECT_EQ(receiver.controlIds(), QStringList(c.copies, id));
        EXPECT_EQ(receiver.field(0, QStringLiteral("MSH.15")), ackConditionCode(c.mode.modes.accept));
        EXPECT_EQ(receiver.field(0, QStringLiteral("MSH.16")), ackConditionCode(c.mode.modes.application));
    }
}

// After any failed attempt, not only a refused connection, a receiver that
// answers again is reached without waiting out the pause.
TEST(Sender, AReceiverThatAnswersAgainAfterAFaultIsReachedAtOnce) {
    for (const char* fault : {"close", "broken", "other-id"}) {
        SCOPED_TRACE(fault);
        ReferralSender::Timing timing{std::chrono::hours(1), std::chrono::hours(1), 10000ms, 50ms};
        auto faulty = std::make_unique<ReceiverProcess>(ReceiverOptions{QString::fromLatin1(fault)});
        const std::uint16_t port = faulty->port();
        ASSERT_NE(port, 0);
        Sending s(port, timing);
        const QString id = s.sender.send(referral());
        ASSERT_TRUE(waitFor([&] { return s.sender.status().state == SendStatus::State::Retrying; }));
        faulty.reset();
        ReceiverProcess good({QStringLiteral("AA"), {}, 1.0, port});
        ASSERT_EQ(good.port(), port);
        ASSERT_TRUE(s.settled());
        EXPECT_EQ(good.controlIds(), QStringList{id});
    }
}

// The receiver decodes each message as its MSH-18 declares; a text the set
// cannot hold is refused at the click, naming the field, and nothing is
// queued.
TEST(Sender, EachCharsetReadsBackAsDeclaredOrIsRefused) {
    const QString chen = QStringLiteral("陳大文");
    const struct {
        Charset charset;
        QString name;
        const char* codec;    // the receiver's, from MSH-18
        const char* refused;  // in the error, or null
    } cases[] = {
        {Charset::UnicodeUtf8, chen, "utf-8", nullptr},
        {Charset::Unicode, chen, "utf-8", nullptr},
        {Charset::Big5, chen, "big5", nullptr},
        {Charset::Latin1, QStringLiteral("José Núñez"), "latin-1", nullptr},
        {Charset::Ascii, QStringLiteral("Wendo Brask"), "ascii", nullptr},
        {Charset::Ascii, chen, nullptr, "the patient's name (PID-5) holds \"陳\", which ASCII cannot hold"},
        {Charset::Latin1, chen, nullptr, "the patient's name (PID-5) holds \"陳\", which 8859/1 cannot hold"},
        {Charset::Big5, QStringLiteral("Wendo 😀"), nullptr, "PID-5) holds \"😀\", which BIG-5 cannot hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(charsetCode(c.charset).toStdString() + " " + c.name.toStdString());
        ReceiverProcess receiver;
        ASSERT_NE(receiver.port(), 0);
        Sending s(receiver.port());
        ReferralParties parties = kParties;
        parties.charset = c.charset;
        parties.receivingFacility = parties.providerName = QStringLiteral("Taipei");  // configured: checked at start
        Patient p = kPatient;
        p.name = c.name;
        p.observation = c.name;
        if (c.refused) {
            try {
                s.sender.send(referral(p, parties));
                ADD_FAILURE() << "sent";
            } catch (const Error& e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("cannot send the referral: ")));
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.refused))) << e.what();
            }
            idle(200);
            EXPECT_EQ(s.sender.outbox().count(), 0);
            EXPECT_TRUE(receiver.messages().empty());
            continue;
        }
        s.sender.send(referral(p, parties));
        ASSERT_TRUE(s.settled());
        ASSERT_TRUE(receiver.waitForMessages(1));
        EXPECT_EQ(receiver.messages()[0][QStringLiteral("codec")].toString(), QLatin1String(c.codec));
        EXPECT_EQ(receiver.messages()[0][QStringLiteral("undecodable")].toString(), QString());
        EXPECT_EQ(receiver.field(0, QStringLiteral("MSH.18")), charsetCode(c.charset));
        EXPECT_EQ(receiver.text(0, QStringLiteral("PID.5.1")), c.name);
        EXPECT_EQ(receiver.text(0, QStringLiteral("OBX.5.1")), c.name);
    }
}

// Delimiters, which escaping makes three bytes each, and Chinese, three
// bytes each in UTF-8, in every text: no field passes its v2.4 maximum as
// the receiver counts it, and the message still parses.
TEST(Sender, OverlongTextsFitTheirFieldsAsTheReceiverCountsThem) {
    const QString wide = QString(250, u'|') + QStringLiteral("&~陳大文") + QString(250, u'~');
    Patient p = kPatient;
    p.name = p.id = p.phone = p.allergyDescription = wide;
    ReferralParties parties = kParties;
    parties.providerName = QString(60, u'|') + QStringLiteral("&~陳");
    ReceiverProcess receiver;
    ASSERT_NE(receiver.port(), 0);
    Sending s(receiver.port());
    s.sender.send(referral(p, parties));
    ASSERT_TRUE(s.settled());
    ASSERT_TRUE(receiver.waitForMessages(1));
    EXPECT_EQ(receiver.segments(0), QStringList({"MSH", "RF1", "PRD", "PID", "AL1", "OBR", "OBX"}));
    const std::pair<const char*, qsizetype> maxima[] = {
        {"PID.3", 250}, {"PID.5", 250}, {"PID.13", 250}, {"AL1.3", 250}, {"RF1.6", 30},
    };
    for (const auto& [name, max] : maxima) {
        const QByteArray raw = receiver.field(0, QString::fromLatin1(name)).toUtf8();
        EXPECT_LE(raw.size(), max) << name;
        EXPECT_GT(raw.size(), max - 4) << name;  // cut at the maximum, not far before it
    }
    // Each cut text is the beginning of what was typed.
    for (const char* name : {"PID.5.1", "PID.13.1", "PID.3.1", "AL1.3.2"}) {
        const QString text = receiver.text(0, QString::fromLatin1(name));
        EXPECT_FALSE(text.isEmpty()) << name;
        EXPECT_TRUE(wide.startsWith(text)) << name << ": " << text.toStdString();
    }
    EXPECT_EQ(receiver.text(0, QStringLiteral("PRD.2.1")), parties.providerName);
}

TEST(Sender, ACommitAcknowledgementAloneIsAccepted) {
    ReceiverProcess receiver({QStringLiteral("CA")});
    ASSERT_NE(receiver.port(), 0);
    Sending s(receiver.port(), kShortWait);
    QSignalSpy done(&s.sender, &ReferralSender::acknowledged);
    const QString id = s.sender.send(referral());
    ASSERT_TRUE(waitFor([&] { return s.sender.outbox().count() == 0 && done.size() == 1; }));
    EXPECT_EQ(statusText(s.sender.status()), QStringLiteral("accepted, control id ") + id);
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
}

TEST(Sender, AHeldReferralWaitsForTheOperatorAndKeepsTheOrder) {
    ReceiverProcess receiver({QStringLiteral("AE,AA,AA,AE,AA")});
    ASSERT_NE(receiver.port(), 0);
    Sending s(receiver.port());
    const QString a = s.sender.send(referral());
    const QString b = s.sender.send(referral());
    ASSERT_TRUE(waitFor([&] { return s.sender.holding(); }));
    idle(300);
    EXPECT_EQ(receiver.controlIds(), QStringList{a});  // b waits behind it
    EXPECT_EQ(s.sender.outbox().count(), 2);

    // Retry: a again, then b.
    s.sender.retryHeld();
    ASSERT_TRUE(waitFor([&] { return s.sender.outbox().count() == 0; }));
    EXPECT_EQ(receiver.controlIds(), QStringList({a, a, b}));

    // Discard: kept in rejected/, and the next goes on.
    const QString c = s.sender.send(referral());
    const QString d = s.sender.send(referral());
    ASSERT_TRUE(waitFor([&] { return s.sender.holding(); }));
    s.sender.discardHeld();
    ASSERT_TRUE(waitFor([&] { return s.sender.outbox().count() == 0; }));
    EXPECT_EQ(receiver.controlIds(), QStringList({a, a, b, c, d}));
    EXPECT_TRUE(s.saw(SendStatus::State::Discarded));
    QFile why(s.sender.outbox().rejectedDirectory() + QStringLiteral("/0000000000000003.reason"));
    ASSERT_TRUE(why.open(QIODevice::ReadOnly));
    EXPECT_TRUE(why.readAll().startsWith("discarded by the operator"));
}

TEST(Sender, ReportsEachStepForTheAuditTrail) {
    using K = ReferralEvent::Kind;
    const struct {
        const char* answers;
        std::vector<K> kinds;
    } cases[] = {
        {"AA", {K::Queued, K::Sent, K::Acknowledged}},
        {"CA-AA", {K::Queued, K::Sent, K::Accepted, K::Acknowledged}},
        {"AE", {K::Queued, K::Sent, K::Held}},
        {"AR", {K::Queued, K::Sent, K::Rejected}},
        {"close,AA", {K::Queued, K::Sent, K::Retrying, K::Sent, K::Acknowledged}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        ReceiverProcess receiver({QString::fromLatin1(c.answers), QStringLiteral("why")});
        ASSERT_NE(receiver.port(), 0);
        Sending s(receiver.port());
        std::vector<ReferralEvent> events;
        QObject::connect(&s.sender, &ReferralSender::event, [&](const ReferralEvent& e) { events.push_back(e); });
        const QString id = s.sender.send(referral());
        ASSERT_TRUE(waitFor([&] { return events.size() >= c.kinds.size(); }));
        idle(200);
        std::vector<K> kinds;
        for (const ReferralEvent& e : events) {
            kinds.push_back(e.kind);
            EXPECT_EQ(e.receiver, QStringLiteral("127.0.0.1:%1").arg(receiver.port()));
            EXPECT_EQ(e.controlId, id);
            EXPECT_EQ(e.patientId, kPatient.id);
        }
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(Sender, ASlowReceiverWithinTheAckTimeoutGetsTheReferralOnce) {
    ReferralSender::Timing timing = kFast;
    timing.ackTimeout = std::chrono::seconds(20);
    ReceiverProcess receiver({QStringLiteral("late"), {}, 2.0});
    ASSERT_NE(receiver.port(), 0);
    Sending s(receiver.port(), timing);
    const QString id = s.sender.send(referral());
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
    EXPECT_FALSE(s.saw(SendStatus::State::Retrying));
}

TEST(Sender, NakTwiceBacksOffAndTriesAgain) {
    ReceiverProcess receiver({QStringLiteral("NAK,NAK,AA")});
    ASSERT_NE(receiver.port(), 0);
    Sending s(receiver.port());
    const QString id = s.sender.send(referral());
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.sender.status().state, SendStatus::State::Acknowledged);
    EXPECT_TRUE(s.saw(SendStatus::State::Retrying));
    EXPECT_EQ(receiver.controlIds(), QStringList(3, id));
}

// Pauses far longer than any wait below: only a restart can deliver.
constexpr ReferralSender::Timing kLongPause{std::chrono::hours(1), std::chrono::hours(1), 10000ms,
                                            std::chrono::hours(1)};

TEST(Sender, ANewReferralEndsTheWaitAndKeepsTheOrder) {
    const std::uint16_t port = tolvane::testing::unusedPort();
    ASSERT_NE(port, 0);
    Sending s(port, kLongPause);
    const QString first = s.sender.send(referral());
    ASSERT_TRUE(waitFor([&] { return s.sender.status().state == SendStatus::State::Retrying; }));
    ReceiverProcess receiver({QStringLiteral("AA"), {}, 1.0, port});
    ASSERT_EQ(receiver.port(), port);
    const QString second = s.sender.send(referral());
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(receiver.controlIds(), QStringList({first, second}));
}

TEST(Sender, AReceiverThatAcceptsConnectionsAgainEndsTheWait) {
    const std::uint16_t port = tolvane::testing::unusedPort();
    ASSERT_NE(port, 0);
    ReferralSender::Timing timing = kLongPause;
    timing.probeInterval = 50ms;
    Sending s(port, timing);
    const QString id = s.sender.send(referral());
    ASSERT_TRUE(waitFor([&] { return s.sender.status().state == SendStatus::State::Retrying; }));
    ReceiverProcess receiver({QStringLiteral("AA"), {}, 1.0, port});
    ASSERT_EQ(receiver.port(), port);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
}

TEST(Sender, ASecondProgramOnTheOutboxQueuesButDoesNotSend) {
    ReceiverProcess receiver;
    ASSERT_NE(receiver.port(), 0);
    QTemporaryDir dir;
    const QString outbox = dir.path() + QStringLiteral("/outbox");
    const ReceiverAddress to{QStringLiteral("127.0.0.1"), receiver.port()};
    ReferralSender::Timing timing = kFast;
    timing.probeInterval = 50ms;
    auto first = std::make_unique<ReferralSender>(Outbox(outbox), to, timing);
    first->start();
    ReferralSender second(Outbox(outbox), to, timing);
    second.start();
    EXPECT_EQ(statusText(second.status()), QStringLiteral("not sending: another program sends from ") + outbox);
    QSignalSpy firstSent(first.get(), &ReferralSender::acknowledged);
    QSignalSpy secondSent(&second, &ReferralSender::acknowledged);
    // Queued by the second, sent once, by the first.
    const QString a = second.send(referral());
    ASSERT_TRUE(waitFor([&] { return firstSent.size() == 1; }));
    idle(300);
    EXPECT_EQ(receiver.controlIds(), QStringList{a});
    EXPECT_EQ(secondSent.size(), 0);
    EXPECT_TRUE(statusText(second.status()).startsWith(QStringLiteral("not sending: ")));
    // The first one ends: the second takes over and sends.
    first.reset();
    const QString b = second.send(referral());
    ASSERT_TRUE(waitFor([&] { return secondSent.size() == 1; }));
    EXPECT_EQ(receiver.controlIds(), QStringList({a, b}));
}

TEST(Sender, SendsWhatAnotherProgramQueuesInItsOutbox) {
    ReceiverProcess receiver;
    ASSERT_NE(receiver.port(), 0);
    QTemporaryDir dir;
    const QString outbox = dir.path() + QStringLiteral("/outbox");
    ReferralSender sender(Outbox(outbox), ReceiverAddress{QStringLiteral("127.0.0.1"), receiver.port()}, kFast);
    const QString first = sender.send(referral());
    ASSERT_TRUE(waitFor([&] { return sender.outbox().count() == 0; }));
    const QString second = Outbox(outbox).add(referral());  // the other program, not sending
    ASSERT_TRUE(waitFor([&] { return sender.outbox().count() == 0; }));
    EXPECT_EQ(receiver.controlIds(), QStringList({first, second}));
}

TEST(Sender, RetriesTheSameMessageAfterAFailedAnswer) {
    const struct {
        const char* first;
        ReferralSender::Timing timing;
    } cases[] = {
        {"close", kFast},      // closes without answering
        {"broken", kFast},     // no start byte
        {"other-id", kFast},   // an ACK for another message
        {"not-ack", kFast},    // a message without MSA
        {"late", kShortWait},  // answers after the wait ended
        {"silent", kShortWait},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ReceiverProcess receiver({QString::fromLatin1(c.first) + QStringLiteral(",AA"), {}, 2.0});
        ASSERT_NE(receiver.port(), 0);
        Sending s(receiver.port(), c.timing);
        const QString id = s.sender.send(referral());
        ASSERT_TRUE(s.settled());
        EXPECT_EQ(s.sender.status().state, SendStatus::State::Acknowledged);
        EXPECT_TRUE(s.saw(SendStatus::State::Retrying));
        ASSERT_TRUE(receiver.waitForMessages(2));
        // The same message again, under its control id (on a slow machine
        // the short wait may pass more than once).
        EXPECT_EQ(receiver.controlIds(), QStringList(receiver.controlIds().size(), id));
    }
}

TEST(Sender, ReceiverDownThenUpGetsTheQueuedMessagesOnceInOrder) {
    const std::uint16_t port = tolvane::testing::unusedPort();
    ASSERT_NE(port, 0);
    Sending s(port);
    QStringList ids;
    for (const char* name : {"first", "second", "third"}) {
        Patient p = kPatient;
        p.name = QString::fromLatin1(name);
        ids << s.sender.send(referral(p));
    }
    ASSERT_TRUE(ProcessUntil([&] { return s.sender.status().state == SendStatus::State::Retrying; }));
    EXPECT_EQ(s.sender.outbox().count(), 3);
    EXPECT_EQ(statusText(s.sender.status()), QStringLiteral("queued, retrying (3 waiting)"));

    ReceiverProcess receiver({QStringLiteral("AA"), {}, 1.0, port});
    ASSERT_EQ(receiver.port(), port);
    ASSERT_TRUE(s.settled());
    ASSERT_TRUE(receiver.waitForMessages(3));
    EXPECT_EQ(receiver.controlIds(), ids);
    EXPECT_EQ(receiver.text(0, QStringLiteral("PID.5.1")), QStringLiteral("first"));
    EXPECT_EQ(receiver.text(2, QStringLiteral("PID.5.1")), QStringLiteral("third"));
    EXPECT_EQ(s.sender.status().controlId, ids.back());
}

TEST(Sender, StartSendsWhatAnEarlierRunLeft) {
    ReceiverProcess receiver;
    ASSERT_NE(receiver.port(), 0);
    QTemporaryDir dir;
    Outbox box(dir.path() + QStringLiteral("/outbox"));
    // A damaged file at the head, as a crash of some other kind may leave.
    QDir().mkpath(box.directory());
    QFile damaged(box.directory() + QStringLiteral("/0000000000000001.er7"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("\x0b\x0b not a message");
    damaged.close();
    const QString id = box.add(referral());
    ReferralSender sender(box, ReceiverAddress{QStringLiteral("127.0.0.1"), receiver.port()}, kFast);
    sender.start();
    ASSERT_TRUE(ProcessUntil([&] { return box.count() == 0; }));
    ASSERT_TRUE(receiver.waitForMessages(1));
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
    EXPECT_TRUE(QFile::exists(box.quarantineDirectory() + QStringLiteral("/0000000000000001.er7")));
}

TEST(Sender, WithoutReceiverKeepsTheMessageAndSendsNothing) {
    QTemporaryDir dir;
    ReferralSender sender(Outbox(dir.path() + QStringLiteral("/outbox")), std::nullopt, kFast);
    EXPECT_EQ(sender.status().state, SendStatus::State::NotConfigured);
    sender.send(referral());
    sender.start();
    EXPECT_EQ(sender.status().state, SendStatus::State::NotConfigured);
    EXPECT_EQ(sender.outbox().count(), 1);
}

TEST(Sender, EverySegmentAndFieldReadsBackThroughTheIndependentParser) {
    ReceiverProcess receiver;
    ASSERT_NE(receiver.port(), 0);
    Sending s(receiver.port());
    const QString id = s.sender.send(referral());
    ASSERT_TRUE(s.settled());
    ASSERT_TRUE(receiver.waitForMessages(1));

    EXPECT_EQ(receiver.segments(0), QStringList({"MSH", "RF1", "PRD", "PID", "AL1", "OBR", "OBX"}));
    const std::pair<const char*, QString> fields[] = {
        {"MSH.1", QStringLiteral("|")},
        {"MSH.2", QStringLiteral("^~\\&")},
        {"MSH.9", QStringLiteral("REF^I12^REF_I12")},
        {"MSH.10", id},
        {"MSH.11", QStringLiteral("P")},
        {"MSH.12", QStringLiteral("2.4")},
        {"MSH.15", QStringLiteral("AL")},
        {"MSH.16", QStringLiteral("NE")},
        {"MSH.18", QStringLiteral("UNICODE UTF-8")},
        {"PID.8", QStringLiteral("M")},
        {"AL1.1", QStringLiteral("1")},
        {"AL1.2", QStringLiteral("DA")},
        {"AL1.4", QStringLiteral("SV")},
        {"OBX.2", QStringLiteral("FT")},
    };
    for (const auto& [name, value] : fields) EXPECT_EQ(receiver.field(0, QString::fromLatin1(name)), value) << name;
    EXPECT_EQ(receiver.text(0, QStringLiteral("RF1.6.1")), id);  // the referral's own identifier
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{14}[+-][0-9]{4}$"))
                    .match(receiver.field(0, QStringLiteral("MSH.7")))
                    .hasMatch())
        << receiver.field(0, QStringLiteral("MSH.7")).toStdString();

    // The texts, unescaped by the library: delimiters and Chinese exactly,
    // the line break as the library reads \.br\ (CR).
    const std::pair<const char*, QString> texts[] = {
        {"MSH.3.1", QStringLiteral("Tolvane")},
        {"MSH.4.1", kParties.sendingFacility},
        {"MSH.5.1", kParties.receivingApplication},
        {"MSH.6.1", kParties.receivingFacility},
        {"RF1.2.1", QStringLiteral("S")},
        {"PRD.1.1", QStringLiteral("RP")},
        {"PRD.2.1", kParties.providerName},
        {"PRD.7.1", kParties.providerId},
        {"PID.3.1", kPatient.id},
        {"PID.3.4", kParties.patientIdAuthority},
        {"PID.3.5", QStringLiteral("MR")},
        {"RF1.6.2", kParties.station},
        {"PID.5.1", kPatient.name},
        {"PID.13.1", kPatient.phone},
        {"AL1.3.2", kPatient.allergyDescription},
        {"OBX.5.1", QStringLiteral("頭痛，胃痛\rheadache")},
    };
    // Read as the first subcomponent too, so a delimiter left unescaped
    // anywhere in a text would show.
    for (const auto& [name, value] : texts) {
        EXPECT_EQ(receiver.text(0, QString::fromLatin1(name)), value) << name;
        EXPECT_EQ(receiver.text(0, QString::fromLatin1(name) + QStringLiteral(".1")), value) << name;
    }
}

}  // namespace
}  // namespace tolvane::hl7
