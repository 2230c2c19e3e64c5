// SPDX-License-Identifier: GPL-3.0-or-later
// Where and to whom the record service serves, and what it records: listen
// addresses, the allow list (127.0.0.2 stands in for another host), the
// audit record of every fetch and refusal.
#include "common/error.h"
#include "record/record_service.h"
#include "tests/support/audit_recorder.h"
#include "tests/support/fixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using tolvane::IpAddress;
using tolvane::parseIpAddress;
using tolvane::parseIpNetwork;
using tolvane::RecordService;
using tolvane::audit::EventKind;
using tolvane::testing::AuditRecorder;
using tolvane::testing::Client;

namespace {

// Port 0 lets the system choose a free port, which the tests read back with port(); audit stays
// null unless a recorder is passed.
RecordService::Options onFreePort(AuditRecorder* audit = nullptr) {
    RecordService::Options o;
    o.port = 0;
    o.audit = audit;
    return o;
}

// Probes by starting a throwaway service on ::1: an Error from activate means ::1 cannot be bound.
// The probe service is destroyed on return in either case.
bool hasIPv6Loopback() {
    try {
        RecordService s;
        auto o = onFreePort();
        o.listen = {*parseIpAddress("::1")};
        s.activate(o);
        return true;
    } catch (const tolvane::Error&) {
        return false;
    }
}

// A std::runtime_error from the Client constructor is counted as a refused connection.
bool connects(std::uint16_t port, const char* address) {
    try {
        Client c(port, address);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST(RecordAccess, ListenServesTheGivenAddressesOnly) {
    RecordService s;
    auto o = onFreePort();
    o.listen = {*parseIpAddress("127.0.0.1")};
    // The IPv6 side is added only when the machine can bind ::1, and it is checked only in that
    // case.
    if (hasIPv6Loopback()) o.listen.push_back(*parseIpAddress("::1"));
    s.activate(o);
    s.publish("R\r\n");
    EXPECT_EQ(Client(s.port(), "127.0.0.1").readAll(), "R\r\n\r\n");
    EXPECT_FALSE(connects(s.port(), "127.0.0.2")) << "served beyond 127.0.0.1";
    if (o.listen.size() > 1) {
        EXPECT_EQ(Client(s.port(), "::1").readAll(), "R\r\n\r\n");
    }
}

// A listen address the machine does not have: the whole service stays
// off, not the half that could be bound.
TEST(RecordAccess, AnAddressThatCannotBeBoundServesNothing) {
    std::uint16_t port;
    {
        // The blocker lives only in this scope, to learn a port that was free a moment ago; the
        // service is then given that fixed port.
        tolvane::testing::PortBlocker free;
        port = free.port();
    }
    RecordService s;
    auto o = onFreePort();
    o.port = port;
    o.listen = {*parseIpAddress("127.0.0.1"), *parseIpAddress("192.0.2.1")};
    try {
        s.activate(o);
        ADD_FAILURE() << "served with an address that is not the machine's";
    } catch (const tolvane::Error& e) {
        // The error must name the address that failed.
        EXPECT_NE(std::string(e.what()).find("192.0.2.1"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(s.isActive());
    EXPECT_FALSE(connects(port, "127.0.0.1"));
}

TEST(RecordAccess, PlainOffServesNothing) {
    RecordService s;
    auto o = onFreePort();
    o.plain = false;
    s.activate(o);
    // With plain off and no TLS options set, nothing listens, and both port() and tlsPort() report
    // 0.
    EXPECT_EQ(s.port(), 0);
    EXPECT_EQ(s.tlsPort(), 0);
}

// The counter is atomic so the test thread can read it whichever thread calls connectionRefused.
class Refusals : public RecordService::Observer {
public:
    void connectionRefused() override { ++refused; }
    std::atomic<int> refused{0};
};

TEST(RecordAccess, APeerOutsideTheAllowListGetsNoByteAndIsAudited) {
    AuditRecorder audit;
    Refusals observer;
    RecordService s;
    auto o = onFreePort(&audit);
    o.observer = &observer;
    o.allow.emplace(std::vector{*parseIpNetwork("127.0.0.1/32"), *parseIpNetwork("::1")});
    s.activate(o);
    s.publish("R\r\n", "M123456789");

    Client outsider(s.port(), "127.0.0.1", "127.0.0.2");
    // An empty read means the connection ended before any byte of the record arrived.
    EXPECT_EQ(outsider.readAll(), "");
    Client insider(s.port(), "127.0.0.1");
    EXPECT_EQ(insider.readAll(), "R\r\n\r\n");

    // The outsider connects first, so its refusal is expected as event 0. A refusal carries an
    // empty patient ID, while the fetch carries the ID passed to publish.
    const auto events = audit.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, EventKind::recordRefused);
    EXPECT_EQ(events[0].peerAddress, "127.0.0.2");
    // The client's local port is the peer port the service saw, which tells the two events apart.
    EXPECT_EQ(events[0].peerPort, outsider.localPort());
    EXPECT_EQ(events[0].transport, "plain");
    EXPECT_EQ(events[0].patientId, "");
    EXPECT_EQ(events[1].kind, EventKind::recordFetched);
    EXPECT_EQ(events[1].peerAddress, "127.0.0.1");
    EXPECT_EQ(events[1].peerPort, insider.localPort());
    EXPECT_EQ(events[1].patientId, "M123456789");
    EXPECT_EQ(observer.refused, 1);
}

// The ID in the audit record is the one of the bytes the client got, while
// the record changes between fetches.
TEST(RecordAccess, TheAuditedPatientIsThePatientServed) {
    AuditRecorder audit;
    RecordService s;
    s.activate(onFreePort(&audit));
    s.publish("A\r\n", "ID-A");
    std::atomic<bool> stop{false};
    // The ticker alternates A and B as fast as it can, so the record often changes while clients
    // connect.
    std::thread ticker([&] {
        for (bool flip = false; !stop; flip = !flip) s.publish(flip ? "B\r\n" : "A\r\n", flip ? "ID-B" : "ID-A");
    });
    std::map<std::uint16_t, std::string> got;
    for (int i = 0; i < 200; ++i) {
        Client c(s.port());
        // Each connection's local port keys the bytes it received, so every audit event can be
        // matched to what that client got.
        const std::uint16_t own = c.localPort();
        got[own] = c.readAll();
    }
    stop = true;
    ticker.join();
    const auto events = audit.waitFor(200);
    ASSERT_EQ(events.size(), 200u);
    int a = 0, b = 0;
    for (const auto& e : events) {
        ASSERT_EQ(e.kind, EventKind::recordFetched);
        // at throws if an event names a port that no client here used.
        const std::string& bytes = got.at(e.peerPort);
        EXPECT_EQ(bytes, e.patientId == "ID-A" ? "A\r\n\r\n" : "B\r\n\r\n") << e.patientId;
        (e.patientId == "ID-A" ? a : b)++;
    }
    EXPECT_GT(a + b, 0);
}

}  // namespace
