// SPDX-License-Identifier: GPL-3.0-or-later
// The sender against an independent receiver: receiver.py on Debian's
// python3-hl7, which parses every message with that library and answers as
// each case asks.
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

// The name carries every delimiter and escape character plus Chinese text, and the observation a
// CR LF pair, so escaping and encoding are checked end to end when the receiver reads them back.
const Patient kPatient{.name = QStringLiteral("陳大文 |^~\\& Wendo"),
                       .gender = QStringLiteral("Male"),
                       .id = QStringLiteral("M123456789"),
                       .phone = QStringLiteral("886-27183940"),
                       .observation = QStringLiteral("頭痛，胃痛\r\nheadache"),
                       .allergyDescription = QStringLiteral("Hypersensitivity to penicillin"),
                       .allergySeverity = QStringLiteral("Severe")};
// Given by position; the texts table at the end checks each party field that the message carries.
const ReferralParties kParties{QStringLiteral("Tolvane ER"), QStringLiteral("ENGINE"), QStringLiteral("臺北醫院"),
                               QStringLiteral("D1234"),      QStringLiteral("林醫師"), QStringLiteral("S"),
                               QStringLiteral("TPE-HOSP"),   QStringLiteral("MR"),     QStringLiteral("er-desk-1")};

Outbox::Build referral(Patient p = kPatient) {
    // Built with the current time, so MSH.7 is checked only against a pattern below.
    return [p](const QString& id) { return buildReferralMessage(p, kParties, id, QDateTime::currentDateTime()); };
}

// Bundles a temporary outbox, a sender on it and every state the sender reports. dir is declared
// before sender, so the directory exists when the sender is built and is removed only after the
// sender is destroyed.
struct Sending {
    explicit Sending(std::uint16_t port, ReferralSender::Timing timing = kFast)
        : sender(Outbox(dir.path() + QStringLiteral("/outbox")), ReceiverAddress{QStringLiteral("127.0.0.1"), port},
                 timing) {
        QObject::connect(&sender, &ReferralSender::statusChanged,
                         [this](const SendStatus& s) { states.push_back(s.state); });
    }
    bool settled() {
        // True once the outbox is empty and the current state is Acknowledged or Rejected; a held
        // referral stays in the outbox and never counts as settled. Returns what ProcessUntil
        // returns.
        return ProcessUntil([this] {
            const auto s = sender.status().state;
            return sender.outbox().count() == 0 &&
                   (s == SendStatus::State::Acknowledged || s == SendStatus::State::Rejected);
        });
    }
    // Checks the whole recorded history, not just the current state, so passing states such as
    // Retrying or Accepted are seen.
    bool saw(SendStatus::State s) const { return std::find(states.begin(), states.end(), s) != states.end(); }

    QTemporaryDir dir;
    ReferralSender sender;
    std::vector<SendStatus::State> states;
};

bool waitFor(const std::function<bool()>& done) { return ProcessUntil(done); }
// Lets events run for a while, to see that nothing more happens.
void idle(int milliseconds) {
    // The condition never holds, so events run for the full time.
    ProcessUntil([] { return false; }, milliseconds);
}

TEST(Sender, ActsOnEachAnswer) {
    using S = SendStatus::State;
    const QString reason = QStringLiteral("Unknown patient ^ ID");
    // Each case gives the receiver's answers in order, the state the sender must end in, and what
    // must remain afterwards.
    const struct {
        const char* answers;
        S state;
        qsizetype left;  // in the outbox afterwards
        int received;    // messages the receiver got
        bool kept;       // in rejected/ with its reason
        const char* text;
    } cases[] = {
        {"AA", S::Acknowledged, 0, 1, false, "acknowledged, control id "},
        {"CA-AA", S::Acknowledged, 0, 1, false, "acknowledged, control id "},
        {"AE", S::Held, 1, 1, false, "held by the hospital: Unknown patient ^ ID"},
        {"CE", S::Held, 1, 1, false, "held by the hospital: Unknown patient ^ ID"},
        {"AR", S::Rejected, 0, 1, true, "rejected: Unknown patient ^ ID"},
        {"CR", S::Rejected, 0, 1, true, "rejected: Unknown patient ^ ID"},
        {"ERR-AR", S::Rejected, 0, 1, true, "rejected: Unknown patient ^ ID"},  // reason only in ERR
        // Read leniently, so not sent again.
        {"junk-AA", S::Acknowledged, 0, 1, false, "acknowledged, control id "},
        {"lower-AA", S::Acknowledged, 0, 1, false, "acknowledged, control id "},
        {"v27-AA", S::Acknowledged, 0, 1, false, "acknowledged, control id "},
        // A NAK block: once more on the same connection.
        {"NAK,AA", S::Acknowledged, 0, 2, false, "acknowledged, control id "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        // The receiver answers with the case's codes and uses reason as the error text where the
        // answer has one.
        ReceiverProcess receiver({QString::fromLatin1(c.answers), reason});
        ASSERT_NE(receiver.port(), 0);
        Sending s(receiver.port());
        QSignalSpy refused(&s.sender, &ReferralSender::rejected);
        const QString id = s.sender.send(referral());
        ASSERT_TRUE(waitFor([&] { return s.sender.status().state == c.state; })) << int(s.sender.status().state);
        // A retry, if one were to come, would show within this pause in the state, the outbox
        // count or the receiver's count.
        idle(300);
        EXPECT_EQ(s.sender.status().state, c.state);
        EXPECT_EQ(s.sender.outbox().count(), c.left);
        // QStringList(n, id) holds n copies of id: one delivery for most cases, and two for
        // NAK,AA.
        EXPECT_EQ(receiver.controlIds(), QStringList(c.received, id));  // not retried
        // No case reports Retrying, not even NAK,AA with its second delivery.
        EXPECT_FALSE(s.saw(S::Retrying));
        const QString text = QString::fromUtf8(c.text);
        // A text ending in a space is completed with the control id, as in "acknowledged, control
        // id " followed by the id.
        EXPECT_EQ(statusText(s.sender.status()), text.endsWith(u' ') ? text + id : text);
        const QString rejected = s.sender.outbox().rejectedDirectory();
        if (c.kept) {
            ASSERT_EQ(refused.size(), 1);
            // The second argument of the rejected signal is the reason.
            EXPECT_EQ(refused[0][1].toString(), reason);
            // The first message in a fresh outbox has number 1, hence this file name.
            QFile why(rejected + QStringLiteral("/0000000000000001.reason"));
            ASSERT_TRUE(why.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QString::fromUtf8(why.readAll()).contains(reason));
            EXPECT_TRUE(QFile::exists(rejected + QStringLiteral("/0000000000000001.er7")));
        } else {
            EXPECT_EQ(refused.size(), 0);
            // With nothing rejected, the rejected directory is not even created.
            EXPECT_FALSE(QFile::exists(rejected));
        }
        if (QByteArray(c.answers) == "CA-AA") {
            EXPECT_TRUE(s.saw(S::Accepted));  // "accepted", then "acknowledged"
        }
    }
}

TEST(Sender, ACommitAcknowledgementAloneIsAccepted) {
    ReceiverProcess receiver({QStringLiteral("CA")});
    ASSERT_NE(receiver.port(), 0);
    Sending s(receiver.port(), kShortWait);
    QSignalSpy done(&s.sender, &ReferralSender::acknowledged);
    // Only CA comes, with no application ACK. Still, the referral leaves the outbox, acknowledged
    // fires once, the text says accepted, and the receiver gets the referral once.
    const QString id = s.sender.send(referral());
    ASSERT_TRUE(waitFor([&] { return s.sender.outbox().count() == 0 && done.size() == 1; }));
    EXPECT_EQ(statusText(s.sender.status()), QStringLiteral("accepted, control id ") + id);
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
}

TEST(Sender, AHeldReferralWaitsForTheOperatorAndKeepsTheOrder) {
    // Answers in order: a is held, a again is acknowledged, b is acknowledged, c is held, d is
    // acknowledged.
    ReceiverProcess receiver({QStringLiteral("AE,AA,AA,AE,AA")});
    ASSERT_NE(receiver.port(), 0);
    Sending s(receiver.port());
    const QString a = s.sender.send(referral());
    const QString b = s.sender.send(referral());
    ASSERT_TRUE(waitFor([&] { return s.sender.holding(); }));
    idle(300);
    // While a is held nothing goes out after it, so b is not sent past it.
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
    // Discarding c moves it to rejected/ and lets d go.
    s.sender.discardHeld();
    ASSERT_TRUE(waitFor([&] { return s.sender.outbox().count() == 0; }));
    EXPECT_EQ(receiver.controlIds(), QStringList({a, a, b, c, d}));
    EXPECT_TRUE(s.saw(SendStatus::State::Discarded));
    // c is the third message of this outbox, hence number 3.
    QFile why(s.sender.outbox().rejectedDirectory() + QStringLiteral("/0000000000000003.reason"));
    ASSERT_TRUE(why.open(QIODevice::ReadOnly));
    EXPECT_TRUE(why.readAll().startsWith("discarded by the operator"));
}

TEST(Sender, ReportsEachStepForTheAuditTrail) {
    using K = ReferralEvent::Kind;
    // For close,AA the closed connection shows as Retrying between two Sent events for the same
    // referral.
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
            // Each event names the receiver, the control id and the patient id, as an audit record
            // needs.
            EXPECT_EQ(e.receiver, QStringLiteral("127.0.0.1:%1").arg(receiver.port()));
            EXPECT_EQ(e.controlId, id);
            EXPECT_EQ(e.patientId, kPatient.id);
        }
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(Sender, ASlowReceiverWithinTheAckTimeoutGetsTheReferralOnce) {
    ReferralSender::Timing timing = kFast;
    // A 20-second wait covers the late answer, so it counts and nothing is resent.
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
    // Three deliveries of the same id. Unlike a single NAK, a second one leads to a backoff, which
    // shows as Retrying.
    EXPECT_EQ(receiver.controlIds(), QStringList(3, id));
}

// Pauses far longer than any wait below: only a restart can deliver.
constexpr ReferralSender::Timing kLongPause{std::chrono::hours(1), std::chrono::hours(1), 10000ms,
                                            std::chrono::hours(1)};

TEST(Sender, ANewReferralEndsTheWaitAndKeepsTheOrder) {
    const std::uint16_t port = tolvane::testing::unusedPort();
    ASSERT_NE(port, 0);
    // Nothing listens on the port, so the first attempt fails and the hour-long pause begins.
    Sending s(port, kLongPause);
    const QString first = s.sender.send(referral());
    ASSERT_TRUE(waitFor([&] { return s.sender.status().state == SendStatus::State::Retrying; }));
    ReceiverProcess receiver({QStringLiteral("AA"), {}, 1.0, port});
    ASSERT_EQ(receiver.port(), port);
    // Sending the second referral ends the wait, and the first still goes out ahead of it.
    const QString second = s.sender.send(referral());
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(receiver.controlIds(), QStringList({first, second}));
}

TEST(Sender, AReceiverThatAcceptsConnectionsAgainEndsTheWait) {
    const std::uint16_t port = tolvane::testing::unusedPort();
    ASSERT_NE(port, 0);
    ReferralSender::Timing timing = kLongPause;
    // Probes every 50 ms; once the receiver listens, a probe ends the hour-long pause.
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
    // Two senders on one outbox, as two programs; the first to start holds the send lock.
    auto first = std::make_unique<ReferralSender>(Outbox(outbox), to, timing);
    first->start();
    ReferralSender second(Outbox(outbox), to, timing);
    second.start();
    // The second does not hold the lock and says so, naming the outbox path.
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
    // A second Outbox writes the file with no sender of its own, and the running sender still
    // picks it up.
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
        // The first answer fails in the named way, and the AA after it takes the resend.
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
    // No receiver is on the port at first, so all three referrals wait.
    Sending s(port);
    QStringList ids;
    for (const char* name : {"first", "second", "third"}) {
        Patient p = kPatient;
        p.name = QString::fromLatin1(name);
        ids << s.sender.send(referral(p));
    }
    ASSERT_TRUE(ProcessUntil([&] { return s.sender.status().state == SendStatus::State::Retrying; }));
    EXPECT_EQ(s.sender.outbox().count(), 3);
    // The status counts the referrals waiting.
    EXPECT_EQ(statusText(s.sender.status()), QStringLiteral("queued, retrying (3 waiting)"));

    ReceiverProcess receiver({QStringLiteral("AA"), {}, 1.0, port});
    ASSERT_EQ(receiver.port(), port);
    ASSERT_TRUE(s.settled());
    ASSERT_TRUE(receiver.waitForMessages(3));
    // Once the receiver is up, each referral arrives once, in the order sent.
    EXPECT_EQ(receiver.controlIds(), ids);
    EXPECT_EQ(receiver.text(0, QStringLiteral("PID.5.1")), QStringLiteral("first"));
    EXPECT_EQ(receiver.text(2, QStringLiteral("PID.5.1")), QStringLiteral("third"));
    // The status ends on the last referral sent.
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
    // start quarantines the damaged head and sends the referral behind it.
    sender.start();
    // The test's box and the sender's copy read the same directory, so box.count() sees what the
    // sender removes.
    ASSERT_TRUE(ProcessUntil([&] { return box.count() == 0; }));
    ASSERT_TRUE(receiver.waitForMessages(1));
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
    EXPECT_TRUE(QFile::exists(box.quarantineDirectory() + QStringLiteral("/0000000000000001.er7")));
}

TEST(Sender, WithoutReceiverKeepsTheMessageAndSendsNothing) {
    QTemporaryDir dir;
    // With no receiver address nothing is sent, and the status stays NotConfigured even after
    // start.
    ReferralSender sender(Outbox(dir.path() + QStringLiteral("/outbox")), std::nullopt, kFast);
    EXPECT_EQ(sender.status().state, SendStatus::State::NotConfigured);
    sender.send(referral());
    sender.start();
    EXPECT_EQ(sender.status().state, SendStatus::State::NotConfigured);
    // The referral is still kept in the outbox.
    EXPECT_EQ(sender.outbox().count(), 1);
}

TEST(Sender, EverySegmentAndFieldReadsBackThroughTheIndependentParser) {
    ReceiverProcess receiver;
    ASSERT_NE(receiver.port(), 0);
    Sending s(receiver.port());
    const QString id = s.sender.send(referral());
    ASSERT_TRUE(s.settled());
    ASSERT_TRUE(receiver.waitForMessages(1));

    // The receiver's parser finds all seven segments, in this order.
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
    // RF1.6.1 carries the control id as well.
    EXPECT_EQ(receiver.text(0, QStringLiteral("RF1.6.1")), id);  // the referral's own identifier
    // MSH.7 must be fourteen digits followed by a signed four-digit offset, with nothing before,
    // between or after.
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
        // Each text is read as given and again with .1 appended.
        EXPECT_EQ(receiver.text(0, QString::fromLatin1(name)), value) << name;
        EXPECT_EQ(receiver.text(0, QString::fromLatin1(name) + QStringLiteral(".1")), value) << name;
    }
}

}  // namespace
}  // namespace tolvane::hl7
