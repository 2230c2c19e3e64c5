// SPDX-License-Identifier: GPL-3.0-or-later
// The sender against an independent receiver: receiver.py on Debian's
// python3-hl7, which parses every message with that library and answers as
// each case asks.
#include "hl7/referral_sender.h"

#include "receiver_process.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

namespace tolvane::hl7 {
namespace {

using namespace std::chrono_literals;
using test::ReceiverOptions;
using test::ReceiverProcess;
using test_support::ProcessUntil;

// Short pauses so retries happen within the test; the doubling itself is
// checked in mllp_test.cpp.
constexpr ReferralSender::Timing kFast{20ms, 200ms, 10000ms};
// For a receiver that answers late or never: the wait ends well before the
// late answer comes.
constexpr ReferralSender::Timing kShortWait{20ms, 200ms, 700ms};

const ReferralPatient kPatient{QStringLiteral("陳大文 |^~\\& Wendo"),
                               QStringLiteral("Male"),
                               QStringLiteral("M123456789"),
                               QStringLiteral("886-27183940"),
                               QStringLiteral("頭痛，胃痛\r\nheadache"),
                               QStringLiteral("Hypersensitivity to penicillin"),
                               QStringLiteral("Severe")};
const ReferralParties kParties{QStringLiteral("Tolvane ER"), QStringLiteral("ENGINE"), QStringLiteral("臺北醫院"),
                               QStringLiteral("D1234"), QStringLiteral("林醫師")};

Outbox::Build referral(ReferralPatient p = kPatient) {
    return [p](const QString& id) { return buildReferralMessage(p, kParties, id, QDateTime::currentDateTime()); };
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

TEST(Sender, AcknowledgedOrRejectedAsTheReceiverAnswers) {
    const struct {
        const char* answer;
        bool acknowledged;
        const char* reason;
    } cases[] = {
        {"AA", true, ""},
        {"CA", true, ""},
        {"AE", false, "Unknown patient ^ ID"},
        {"AR", false, "Unknown patient ^ ID"},
        {"CR", false, "Unknown patient ^ ID"},
        {"ERR-AR", false, "Unknown patient ^ ID"},  // reason only in ERR
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ReceiverProcess receiver({QString::fromLatin1(c.answer), QStringLiteral("Unknown patient ^ ID")});
        ASSERT_NE(receiver.port(), 0);
        Sending s(receiver.port());
        QSignalSpy acked(&s.sender, &ReferralSender::acknowledged);
        QSignalSpy refused(&s.sender, &ReferralSender::rejected);
        const QString id = s.sender.send(referral());
        ASSERT_TRUE(s.settled());
        ASSERT_TRUE(receiver.waitForMessages(1));
        EXPECT_EQ(receiver.controlIds(), QStringList{id});  // once, not retried
        EXPECT_EQ(s.sender.status().controlId, id);
        if (c.acknowledged) {
            EXPECT_EQ(s.sender.status().state, SendStatus::State::Acknowledged);
            ASSERT_EQ(acked.size(), 1);
            EXPECT_EQ(acked[0][0].toString(), id);
            EXPECT_EQ(refused.size(), 0);
        } else {
            EXPECT_EQ(s.sender.status().state, SendStatus::State::Rejected);
            EXPECT_EQ(s.sender.status().reason, QString::fromUtf8(c.reason));
            ASSERT_EQ(refused.size(), 1);
            EXPECT_EQ(refused[0][1].toString(), QString::fromUtf8(c.reason));
            EXPECT_EQ(acked.size(), 0);
        }
        EXPECT_FALSE(s.saw(SendStatus::State::Retrying));
    }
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
    const std::uint16_t port = test::unusedPort();
    ASSERT_NE(port, 0);
    Sending s(port);
    QStringList ids;
    for (const char* name : {"first", "second", "third"}) {
        ReferralPatient p = kPatient;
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
    const QString id = box.add(referral());
    ReferralSender sender(box, ReceiverAddress{QStringLiteral("127.0.0.1"), receiver.port()}, kFast);
    sender.start();
    ASSERT_TRUE(ProcessUntil([&] { return box.count() == 0; }));
    ASSERT_TRUE(receiver.waitForMessages(1));
    EXPECT_EQ(receiver.controlIds(), QStringList{id});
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
