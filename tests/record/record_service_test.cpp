// SPDX-License-Identifier: GPL-3.0-or-later
// The record service, byte for byte, under bursts and misbehaving clients.
// Client and server are ordered by events (the service's observer, end of
// stream), never by sleeps; a failing client thread fails its test instead
// of ending the program.
#include "record/record_service.h"

#include "common/error.h"
#include "record/referral_record.h"
#include "tests/support/fixtures.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using tolvane::RecordService;
using tolvane::testing::Client;
using tolvane::testing::fetch;

namespace {

RecordService::Options onFreePort() {
    RecordService::Options o;
    o.port = 0;
    return o;
}

std::string composedRecord() {
    const QByteArray r = tolvane::composeReferralRecord(tolvane::Patient{.name = "-",
                                                                         .gender = "-",
                                                                         .id = "-",
                                                                         .phone = "-",
                                                                         .observation = "-",
                                                                         .allergyDescription = "-",
                                                                         .allergySeverity = "-"},
                                                        QDateTime(QDate(2005, 12, 5), QTime(15, 4, 5)),
                                                        QLocale(QStringLiteral("en_US")));
    return r.toStdString();
}

int countEntries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Counts what the service reports, and lets a test wait for a count.
class Counts : public RecordService::Observer {
public:
    struct Snapshot {
        int opened = 0, closed = 0, paused = 0, resumed = 0;
        int open() const { return opened - closed; }
    };
    void connectionOpened() override {
        change([](Snapshot& s) { ++s.opened; });
    }
    void connectionClosed() override {
        change([](Snapshot& s) { ++s.closed; });
    }
    void acceptPaused(const std::string&) override {
        change([](Snapshot& s) { ++s.paused; });
    }
    void acceptResumed() override {
        change([](Snapshot& s) { ++s.resumed; });
    }

    Snapshot now() const {
        std::lock_guard lock(mutex_);
        return counts_;
    }
    // True when pred(counts) held within the bound, which only ends a test
    // whose service never gets there.
    template <class Pred>
    bool waitUntil(Pred pred, std::chrono::milliseconds bound = 30s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return pred(counts_); });
    }

private:
    template <class F>
    void change(F f) {
        {
            std::lock_guard lock(mutex_);
            f(counts_);
        }
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Snapshot counts_;
};

// Runs `body` on `threads` threads; an exception in one fails the test.
template <class Body>
void onThreads(int threads, Body body) {
    std::vector<std::thread> running;
    std::mutex mutex;
    std::vector<std::string> failures;
    for (int i = 0; i < threads; ++i)
        running.emplace_back([&] {
            try {
                body();
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex);
                failures.push_back(e.what());
            }
        });
    for (auto& t : running) t.join();
    for (const auto& f : failures) ADD_FAILURE() << "client thread: " << f;
}

// Whether this machine can use IPv6 loopback at all.
bool hasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST(RecordService, BeforeTheFirstTickTheStoredLine) {
    RecordService s;
    s.activate(onFreePort());
    ASSERT_NE(s.port(), 0);
    EXPECT_EQ(fetch(s.port()), "\r\n");
    s.publish("HL7 patient records with XML\r\n");
    EXPECT_EQ(fetch(s.port()), "HL7 patient records with XML\r\n\r\n");
}

TEST(RecordService, SendsTheRecordByteForByte) {
    RecordService s;
    s.activate(onFreePort());
    const std::string record = composedRecord();
    s.publish(record + "\r\n");
    Client c(s.port());
    const std::string got = c.readAll();
    EXPECT_FALSE(c.reset());
    EXPECT_EQ(got, record + "\r\n\r\n");
    EXPECT_NE(got.find("<PID.5>-</PID.5>"), std::string::npos);
    EXPECT_NE(got.find("<AL1.4>-</AL1.4>"), std::string::npos);
}

TEST(RecordService, BytesAreNotConverted) {
    RecordService s;
    s.activate(onFreePort());
    const std::string bytes("\xB3\xAF\x00\xFF\x80 x", 7);
    s.publish(bytes + "\r\n");
    EXPECT_EQ(fetch(s.port()), bytes + "\r\n\r\n");
}

// Every local address, both families: 127.0.0.2 is loopback too, but a
// service bound to 127.0.0.1 alone would not answer it.
TEST(RecordService, AnswersOnEveryLoopbackAddress) {
    RecordService s;
    s.activate(onFreePort());
    s.publish("R\r\n");
    EXPECT_EQ(Client(s.port(), "127.0.0.1").readAll(), "R\r\n\r\n");
    EXPECT_EQ(Client(s.port(), "127.0.0.2").readAll(), "R\r\n\r\n");
    if (!hasIPv6Loopback()) GTEST_SKIP() << "no IPv6 on this machine";
    EXPECT_TRUE(s.servesIPv6());
    EXPECT_EQ(Client(s.port(), "::1").readAll(), "R\r\n\r\n");
}

// Another program holding the IPv6 side of the port would answer the
// clients that resolve localhost to ::1: the service does not start half.
TEST(RecordService, RefusesToStartWhenTheIPv6SideIsTaken) {
    if (!hasIPv6Loopback()) GTEST_SKIP() << "no IPv6 on this machine";
    const int holder = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    const int on = 1;
    ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len), 0);
    RecordService s;
    auto o = onFreePort();
    o.port = ntohs(a.sin6_port);
    try {
        s.activate(o);
        ADD_FAILURE() << "started beside another program's [::]:" << o.port;
    } catch (const tolvane::Error& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(s.isActive());
    ::close(holder);
}

// The service closed the last connection first, so its side of it waits in
// TIME_WAIT: only address reuse lets it listen on the same port at once.
TEST(RecordService, ReactivatedOnTheSamePortAtOnce) {
    RecordService s;
    s.activate(onFreePort());
    s.publish("R\r\n");
    const std::uint16_t port = s.port();
    EXPECT_EQ(fetch(port), "R\r\n\r\n");
    s.deactivate();
    auto o = onFreePort();
    o.port = port;
    ASSERT_NO_THROW(s.activate(o));
    EXPECT_EQ(fetch(port), "R\r\n\r\n");
}

// A burst far above any small listen backlog: every client is served. With
// a full accept queue and SYN cookies, clients would count themselves
// connected while the server never accepts them, and wait forever.
TEST(RecordService, EveryClientOfABurstGetsTheRecord) {
    constexpr int kClients = 400;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit old = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4 * kClients);
    setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_GE(limit.rlim_cur, rlim_t(2 * kClients + 64)) << "descriptor limit too low for the burst";

    RecordService s;
    s.activate(onFreePort());
    s.publish("R\r\n");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(s.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> fds;
    std::vector<std::string> got(kClients);
    for (int i = 0; i < kClients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS);
        fds.push_back({fd, POLLIN, 0});
    }
    int open = kClients;
    const auto bound = std::chrono::steady_clock::now() + 30s;
    while (open > 0 && std::chrono::steady_clock::now() < bound) {
        if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
        for (int i = 0; i < kClients; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[64];
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                got[i].append(buffer, std::size_t(n));
            } else if (n == 0 || errno != EAGAIN) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(open, 0) << "clients still waiting";
    EXPECT_EQ(std::count(got.begin(), got.end(), std::string("R\r\n\r\n")), kClients);
}

// Graceful close: the end of the stream reaches the client as soon as the
// record is written, while the service still discards the client's input.
TEST(RecordService, EndOfStreamArrivesWhileTheConnectionDrains) {
    Counts counts;
    RecordService s;
    auto o = onFreePort();
    o.drainTimeout = 60s;
    o.observer = &counts;
    s.activate(o);
    s.publish("R\r\n");
    {
        Client c(s.port());
        EXPECT_EQ(c.readAll(), "R\r\n\r\n");
        EXPECT_EQ(counts.now().closed, 0) << "closed instead of shutting down its side";
    }
    // The client's close ends the drain at once, not after the drain time.
    EXPECT_TRUE(counts.waitUntil([](const auto& c) { return c.closed == 1; }, 30s));
}

// A request sits unread in the service's receive buffer while it writes a
// record larger than the socket buffers. Closing over unread input would
// reset the connection and destroy the record's tail in the client's buffer.
TEST(RecordService, ClientThatSendsARequestFirstGetsALargeRecordWhole) {
    RecordService s;
    s.activate(onFreePort());
    const std::string record(8 << 20, 'x');
    s.publish(record);
    Client c(s.port());
    c.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const std::string got = c.readAll();
    EXPECT_FALSE(c.reset());
    EXPECT_EQ(got.size(), record.size() + 2);
    EXPECT_TRUE(got == record + "\r\n");
}

TEST(RecordService, ClientThatNeverReadsIsClosedAfterTheWrite) {
    Counts counts;
    RecordService s;
    auto o = onFreePort();
    o.drainTimeout = 200ms;
    o.observer = &counts;
    s.activate(o);
    s.publish("R\r\n");
    Client c(s.port());
    // The service closes the connection although the client neither reads
    // nor closes...
    EXPECT_TRUE(counts.waitUntil([](const auto& c) { return c.opened == 1 && c.closed == 1; }));
    // ... and the record is intact in the client's buffer.
    EXPECT_EQ(c.readAll(), "R\r\n\r\n");
    EXPECT_FALSE(c.reset());
}

TEST(RecordService, ClientThatNeverReadsALargeRecordIsClosedAfterTheWriteTime) {
    Counts counts;
    RecordService s;
    auto o = onFreePort();
    o.writeTimeout = 300ms;
    o.drainTimeout = 60s;  // so only the write time can close it
    o.observer = &counts;
    s.activate(o);
    s.publish(std::string(16 << 20, 'x'));  // more than the socket buffers hold
    Client c(s.port());
    EXPECT_TRUE(counts.waitUntil([](const auto& c) { return c.opened == 1 && c.closed == 1; }));
    s.publish("R\r\n");
    EXPECT_EQ(fetch(s.port()), "R\r\n\r\n");
}

TEST(RecordService, ResetMidWriteEndsOnlyThatConnection) {
    Counts counts;
    RecordService s;
    auto o = onFreePort();
    o.writeTimeout = 120s;  // far beyond the wait below: only the reset can end it
    o.observer = &counts;
    s.activate(o);
    s.publish(std::string(32 << 20, 'x'));
    Client waiting(s.port());  // another client, still being written to
    {
        Client c(s.port());
        char buffer[65536];
        ASSERT_GT(::recv(c.fd(), buffer, sizeof buffer, 0), 0);
        ASSERT_TRUE(counts.waitUntil([](const auto& c) { return c.opened == 2; }));
        c.abort();
    }
    EXPECT_TRUE(counts.waitUntil([](const auto& c) { return c.closed == 1; }, 60s));
    EXPECT_EQ(counts.now().open(), 1);
    const std::string big = waiting.readAll();
    EXPECT_EQ(big.size(), std::size_t(32 << 20) + 2);
    s.publish("R\r\n");
    EXPECT_EQ(fetch(s.port()), "R\r\n\r\n");
}

TEST(RecordService, ClientsBetweenTwoTicksGetIdenticalBytes) {
    RecordService s;
    s.activate(onFreePort());
    const std::string record = composedRecord();
    s.publish(record + "\r\n");
    std::mutex mutex;
    std::vector<std::string> got;
    onThreads(16, [&] {
        std::string g = fetch(s.port());
        std::lock_guard lock(mutex);
        got.push_back(std::move(g));
    });
    EXPECT_EQ(got.size(), 16u);
    for (const auto& g : got) EXPECT_EQ(g, record + "\r\n\r\n");
}

TEST(RecordService, NeverAHalfReplacedRecord) {
    RecordService s;
    s.activate(onFreePort());
    const std::string a = std::string(3000, 'a') + "\r\n";
    const std::string b = std::string(700, 'b') + "\r\n";
    s.publish(a);
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        for (bool flip = false; !stop; flip = !flip) s.publish(flip ? a : b);
    });
    std::atomic<int> bad{0}, total{0};
    onThreads(8, [&] {
        for (int k = 0; k < 50; ++k) {
            const std::string g = fetch(s.port());
            if (g != a + "\r\n" && g != b + "\r\n") ++bad;
            ++total;
        }
    });
    stop = true;
    ticker.join();
    EXPECT_EQ(total, 400);
    EXPECT_EQ(bad, 0);
}

TEST(RecordService, NoThreadPerConnection) {
    Counts counts;
    RecordService s;
    const int before = countEntries("/proc/self/task");
    auto o = onFreePort();
    o.drainTimeout = 60s;  // the clients below stay connected
    o.observer = &counts;
    s.activate(o);
    s.publish("R\r\n");
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 200; ++i) clients.push_back(std::make_unique<Client>(s.port()));
    ASSERT_TRUE(counts.waitUntil([](const auto& c) { return c.open() == 200; }));
    EXPECT_LE(countEntries("/proc/self/task"), before + 1);
    for (auto& c : clients) EXPECT_EQ(c->readAll(), "R\r\n\r\n");
}

// Lowers the descriptor limit and takes every free descriptor but `spare`.
class DescriptorExhaustion {
public:
    explicit DescriptorExhaustion(int spare) {
        getrlimit(RLIMIT_NOFILE, &old_);
        int highest = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (const dirent* e = readdir(d)) highest = std::max(highest, atoi(e->d_name));
            closedir(d);
        }
        rlimit low = old_;
        low.rlim_cur = rlim_t(highest + 32);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        for (int i = 0; i < spare && !held_.empty(); ++i) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    ~DescriptorExhaustion() { release(); }
    void release() {
        for (int fd : held_) ::close(fd);
        held_.clear();
        setrlimit(RLIMIT_NOFILE, &old_);
    }

private:
    rlimit old_{};
    std::vector<int> held_;
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST(RecordService, RunningOutOfDescriptorsNeitherCrashesNorSpins) {
    Counts counts;
    RecordService s;
    auto o = onFreePort();
    o.acceptRetryDelay = 20ms;
    o.observer = &counts;
    s.activate(o);
    s.publish("R\r\n");

    Counts::Snapshot during;
    double cpu = 0;
    int readable = -1;
    {
        DescriptorExhaustion exhaustion(1);
        // The client takes the last descriptor; the service cannot accept it.
        Client c(s.port());
        ASSERT_TRUE(counts.waitUntil([](const auto& c) { return c.paused == 1; }));
        // Many retries fall into this time; none may spin or report again.
        const double cpuBefore = processCpuSeconds();
        std::this_thread::sleep_for(500ms);
        cpu = processCpuSeconds() - cpuBefore;
        pollfd p{c.fd(), POLLIN, 0};
        readable = ::poll(&p, 1, 0);
        during = counts.now();  // before the descriptors are free again
        exhaustion.release();
        // Serving resumes once descriptors are free again.
        EXPECT_EQ(c.readAll(), "R\r\n\r\n");
    }
    EXPECT_LT(cpu, 0.15) << "the acceptor spins";
    EXPECT_EQ(readable, 0) << "served without a descriptor?";
    EXPECT_EQ(during.opened, 0);
    EXPECT_EQ(during.paused, 1) << "a pause is reported once, not per retry";
    EXPECT_EQ(during.resumed, 0);
    EXPECT_EQ(fetch(s.port()), "R\r\n\r\n");
    const auto after = counts.now();
    EXPECT_EQ(after.paused, 1);
    EXPECT_EQ(after.resumed, 1);
}

TEST(RecordService, DeactivationClosesEveryConnectionWithinFiveSeconds) {
    Counts counts;
    RecordService s;
    auto o = onFreePort();  // default write and drain times: 10 s, 2 s
    o.observer = &counts;
    s.activate(o);
    const std::uint16_t port = s.port();
    s.publish(std::string(16 << 20, 'x'));
    Client writing(port);  // never reads: its write cannot complete
    s.publish("R\r\n");
    Client draining(port);  // reads nothing and never closes
    ASSERT_TRUE(counts.waitUntil([](const auto& c) { return c.open() == 2; }));

    const auto start = std::chrono::steady_clock::now();
    s.deactivate();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(s.isActive());
    EXPECT_EQ(s.port(), 0);
    EXPECT_EQ(draining.readAll(), "R\r\n\r\n");
    writing.readAll();                               // ends (closed or reset) instead of waiting for more
    EXPECT_THROW(Client{port}, std::runtime_error);  // nobody listens any more
}

TEST(RecordService, BindFailureWhenThePortIsInUse) {
    tolvane::testing::PortBlocker blocker;
    RecordService s;
    auto o = onFreePort();
    o.port = blocker.port();
    try {
        s.activate(o);
        FAIL() << "bound a port in use";
    } catch (const tolvane::Error& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(s.isActive());
}

TEST(RecordService, BindFailureWithoutTheRightToBind) {
    if (geteuid() == 0) GTEST_SKIP() << "root may bind port 21 (the program tests run this as a normal user)";
    RecordService s;
    RecordService::Options o;
    o.port = 21;
    try {
        s.activate(o);
        GTEST_SKIP() << "this program holds cap_net_bind_service";
    } catch (const tolvane::Error& e) {
        const std::string m = e.what();
        EXPECT_TRUE(m == "Could not bind socket. The program lacks the right to bind port 21 (ports below "
                         "1024 need root or the capability cap_net_bind_service, which the installation grants)." ||
                    m == "Could not bind socket. Address and port are already in use.")
            << m;
    }
}

struct MessageCase {
    std::errc error;
    const char* message;
};

class BindErrorMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(BindErrorMessage, SaysWhatWentWrong) {
    EXPECT_EQ(RecordService::bindErrorMessage(std::make_error_code(GetParam().error), 21), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BindErrorMessage,
    ::testing::Values(
        MessageCase{std::errc::address_in_use, "Could not bind socket. Address and port are already in use."},
        MessageCase{std::errc::permission_denied,
                    "Could not bind socket. The program lacks the right to bind port 21 (ports below "
                    "1024 need root or the capability cap_net_bind_service, which the installation grants)."},
        MessageCase{std::errc::operation_not_permitted,
                    "Could not bind socket. The program lacks the right to bind port 21 (ports below "
                    "1024 need root or the capability cap_net_bind_service, which the installation grants)."},
        MessageCase{std::errc::address_not_available, "Could not bind socket. Cannot assign requested address."}));

}  // namespace
