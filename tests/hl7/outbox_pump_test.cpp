// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox pump's own contract, with a wire that only records what it is
// asked to send: one message at a time, oldest first; a failure makes the
// whole outbox wait, which a new referral or a reachable peer ends; the
// status stays "retrying" across attempts; a held message stops the queue;
// one program sends an outbox. The senders' tests cover the same against
// real peers; here each rule is seen without a network's timing.
#include "hl7/outbox_pump.h"

#include "tests/support/process_until.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane::hl7 {
namespace {

using namespace std::chrono_literals;
using State = SendStatus::State;
using Kind = ReferralEvent::Kind;
using tolvane::testing::ProcessUntil;

// Messages "CONTROLID|PATIENT".
Outbox plainOutbox(const QString& dir) {
    return Outbox(dir, {QStringLiteral("msg"), [](const QByteArray& m) {
                            const QList<QByteArray> parts = m.split('|');
                            if (parts.size() != 2) return std::pair<QString, QString>();
                            return std::pair(QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]));
                        }});
}

class RecordingWire : public OutboxWire {
public:
    void transmit(const Outbox::Entry& entry) override { sent << entry.controlId; }
    void drop() override { ++drops; }
    void probe() override { ++probes; }
    QStringList sent;
    int drops = 0;
    int probes = 0;
};

struct Pumping {
    explicit Pumping(const QString& dir, OutboxPump::Timing timing = {60s, 60s, 20ms, 0ms})
        : pump(plainOutbox(dir), wire, true, QStringLiteral("peer:1"), timing, lcPump) {
        QObject::connect(&pump, &OutboxPump::event, [this](const ReferralEvent& e) { events.push_back(e.kind); });
        pump.start();
    }
    QString queue(const QString& patient) {
        return pump.send([&](const QString& id) { return (id + u'|' + patient).toUtf8(); });
    }
    static const QLoggingCategory& lcPump() {
        static const QLoggingCategory category("tolvane.test.pump");
        return category;
    }
    RecordingWire wire;
    OutboxPump pump;
    std::vector<Kind> events;
};

class Pump : public ::testing::Test {
protected:
    QString dir() const { return tmp_.filePath(QStringLiteral("outbox")); }
    QTemporaryDir tmp_;
};

TEST_F(Pump, SendsOneAtATimeOldestFirstAndANewReferralEndsTheWait) {
    Pumping p(dir());
    const QString a = p.queue(QStringLiteral("PA"));
    const QString b = p.queue(QStringLiteral("PB"));
    EXPECT_EQ(p.wire.sent, QStringList{a});  // b waits behind a
    EXPECT_EQ(p.pump.status().waiting, 2);

    p.pump.fail(QStringLiteral("refused"));
    EXPECT_EQ(p.pump.status().state, State::Retrying);
    EXPECT_EQ(p.wire.sent, QStringList{a});  // a 60 s pause

    // A new referral does not wait out the pause, and the oldest goes first.
    const QString c = p.queue(QStringLiteral("PC"));
    EXPECT_EQ(p.wire.sent, (QStringList{a, a}));
    EXPECT_EQ(p.pump.status().state, State::Retrying);  // no flicker back to "sending"

    p.pump.delivered(true, QStringLiteral("Patient/1"));
    p.pump.delivered(true);
    p.pump.delivered(true);
    EXPECT_EQ(p.wire.sent, (QStringList{a, a, b, c}));
    EXPECT_EQ(p.pump.status(), (SendStatus{State::Acknowledged, c, {}, 0}));
    EXPECT_EQ(p.pump.outbox().count(), 0);
    EXPECT_EQ(p.events, (std::vector<Kind>{Kind::Queued, Kind::Queued, Kind::Retrying, Kind::Queued, Kind::Acknowledged,
                                           Kind::Acknowledged, Kind::Acknowledged}));
}

TEST_F(Pump, AReachablePeerEndsTheWaitButTheServersOwnRetryAfterIsKept) {
    Pumping p(dir(), {60s, 60s, 20ms, 20ms});
    const QString a = p.queue(QStringLiteral("PA"));
    p.pump.fail(QStringLiteral("refused"));
    ASSERT_TRUE(ProcessUntil([&] { return p.wire.probes > 0; }));
    p.pump.retryNow();
    EXPECT_EQ(p.wire.sent, (QStringList{a, a}));

    // Asked to come back later, the pump does not probe its way in earlier.
    p.pump.fail(QStringLiteral("429"), false, 30s);
    const int probes = p.wire.probes;
    ProcessUntil([] { return false; }, 200);
    EXPECT_EQ(p.wire.probes, probes);
}

TEST_F(Pump, AnUntrustedPeerIsShownWithItsReason) {
    Pumping p(dir());
    p.queue(QStringLiteral("PA"));
    p.pump.fail(QStringLiteral("the certificate names another host"), true);
    EXPECT_EQ(p.pump.status(),
              (SendStatus{State::NotSent, {}, QStringLiteral("the certificate names another host"), 1}));
}

TEST_F(Pump, AHeldMessageStopsTheQueueUntilTheOperatorActs) {
    Pumping p(dir());
    const QString a = p.queue(QStringLiteral("PA"));
    p.pump.hold(QStringLiteral("unknown ward"));
    EXPECT_EQ(p.pump.status(), (SendStatus{State::Held, a, QStringLiteral("unknown ward"), 1, QStringLiteral("PA")}));
    const QString b = p.queue(QStringLiteral("PB"));
    EXPECT_EQ(p.wire.sent, QStringList{a});
    EXPECT_EQ(p.pump.status().waiting, 2);

    p.pump.retryHeld();  // the same message again
    EXPECT_EQ(p.wire.sent, (QStringList{a, a}));
    p.pump.hold(QStringLiteral("unknown ward"));
    p.pump.discardHeld();  // kept in rejected/, and the queue goes on
    EXPECT_EQ(p.wire.sent, (QStringList{a, a, b}));
    EXPECT_EQ(QDir(p.pump.outbox().rejectedDirectory()).entryList({QStringLiteral("*.msg")}).size(), 1);

    p.pump.reject(QStringLiteral("bad"), QStringLiteral("AR: bad"));
    EXPECT_EQ(p.pump.status(), (SendStatus{State::Rejected, b, QStringLiteral("bad"), 0}));
    EXPECT_EQ(QDir(p.pump.outbox().rejectedDirectory()).entryList({QStringLiteral("*.msg")}).size(), 2);
}

TEST_F(Pump, OnlyOneProgramSendsAnOutboxAndTheOtherTakesOverWhenItStops) {
    auto first = std::make_unique<Pumping>(dir());
    const QString a = first->queue(QStringLiteral("PA"));
    Pumping second(dir());
    EXPECT_EQ(second.pump.status().state, State::Refused);
    const QString b = second.queue(QStringLiteral("PB"));  // queued, not sent
    EXPECT_TRUE(second.wire.sent.isEmpty());
    EXPECT_EQ(second.pump.status().waiting, 2);

    first.reset();  // the first program ends with a still waiting
    ASSERT_TRUE(ProcessUntil([&] { return !second.wire.sent.isEmpty(); }));
    EXPECT_EQ(second.wire.sent, QStringList{a});
    second.pump.delivered(true);
    EXPECT_EQ(second.wire.sent, (QStringList{a, b}));
}

}  // namespace
}  // namespace tolvane::hl7
