// The record service, byte for byte and under misbehaving clients.
#include "record/error.h"
#include "record/recordservice.h"
#include "record/referralrecord.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using tolvane::RecordService;
using tolvane::test::Client;
using tolvane::test::fetch;
using tolvane::test::waitFor;

namespace {

RecordService::Options onFreePort()
{
    RecordService::Options o;
    o.port = 0;
    return o;
}

std::string composedRecord()
{
    const QByteArray r = tolvane::composeReferralRecord(
        {"-", "-", "-", "-", "-", "-", "-"}, QDateTime(QDate(2005, 12, 5), QTime(15, 4, 5)),
        QLocale(QStringLiteral("en_US")));
    return r.toStdString();
}

int countEntries(const char *dir)
{
    int n = 0;
    if (DIR *d = opendir(dir)) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

TEST(RecordService, BeforeTheFirstTickTheStoredLine)
{
    RecordService s;
    EXPECT_EQ(*s.wireBytes(), "\r\n");
    s.publish("HL7 patient records with XML\r\n");
    s.activate(onFreePort());
    ASSERT_NE(s.port(), 0);
    EXPECT_EQ(fetch(s.port()), "HL7 patient records with XML\r\n\r\n");
}

TEST(RecordService, SendsTheRecordByteForByte)
{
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

TEST(RecordService, BytesAreNotConverted)
{
    RecordService s;
    s.activate(onFreePort());
    const std::string bytes("\xB3\xAF\x00\xFF\x80 x", 7);
    s.publish(bytes + "\r\n");
    EXPECT_EQ(fetch(s.port()), bytes + "\r\n\r\n");
}

TEST(RecordService, ClientThatSendsARequestFirstGetsTheWholeRecord)
{
    RecordService s;
    s.activate(onFreePort());
    const std::string record = composedRecord();
    s.publish(record + "\r\n");
    {
        // Request sent before the server writes.
        Client c(s.port());
        c.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(c.readAll(), record + "\r\n\r\n");
        EXPECT_FALSE(c.reset());
    }
    {
        // Request sent after the server has written and shut down its side:
        // the server still discards it instead of resetting.
        Client c(s.port());
        std::this_thread::sleep_for(50ms);
        c.send("GET / HTTP/1.1\r\n\r\n");
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(c.readAll(), record + "\r\n\r\n");
        EXPECT_FALSE(c.reset());
    }
}

TEST(RecordService, ClientThatNeverReadsIsClosedAfterTheWrite)
{
    RecordService s;
    auto o = onFreePort();
    o.drainTimeout = 200ms;
    s.activate(o);
    s.publish("R\r\n");
    Client c(s.port());
    ASSERT_TRUE(waitFor([&] { return s.openConnections() == 1; }));
    // The server closes the connection although the client neither reads
    // nor closes...
    EXPECT_TRUE(waitFor([&] { return s.openConnections() == 0; }, 3s));
    // ... and the record is intact in the client's buffer.
    EXPECT_EQ(c.readAll(), "R\r\n\r\n");
    EXPECT_FALSE(c.reset());
}

TEST(RecordService, ClientThatNeverReadsALargeRecordIsClosedAfterTheWriteTime)
{
    RecordService s;
    auto o = onFreePort();
    o.writeTimeout = 300ms;
    s.activate(o);
    s.publish(std::string(16 << 20, 'x')); // more than the socket buffers hold
    Client c(s.port());
    ASSERT_TRUE(waitFor([&] { return s.openConnections() == 1; }));
    EXPECT_TRUE(waitFor([&] { return s.openConnections() == 0; }, 5s));
    s.publish("R\r\n");
    EXPECT_EQ(fetch(s.port()), "R\r\n\r\n");
}

TEST(RecordService, ResetMidWriteEndsOnlyThatConnection)
{
    RecordService s;
    s.activate(onFreePort()); // default write time: 10 s
    s.publish(std::string(32 << 20, 'x'));
    Client waiting(s.port()); // another client, still being written to
    {
        Client c(s.port());
        char buffer[65536];
        ASSERT_GT(::recv(c.fd(), buffer, sizeof buffer, 0), 0);
        ASSERT_TRUE(waitFor([&] { return s.openConnections() == 2; }));
        c.abort();
    }
    // The reset ends that connection at once, not at the end of the write time.
    EXPECT_TRUE(waitFor([&] { return s.openConnections() == 1; }, 3s));
    const std::string big = waiting.readAll();
    EXPECT_EQ(big.size(), std::size_t(32 << 20) + 2);
    s.publish("R\r\n");
    EXPECT_EQ(fetch(s.port()), "R\r\n\r\n");
}

TEST(RecordService, ClientsBetweenTwoTicksGetIdenticalBytes)
{
    RecordService s;
    s.activate(onFreePort());
    const std::string record = composedRecord();
    s.publish(record + "\r\n");
    std::vector<std::string> got(16);
    std::vector<std::thread> clients;
    for (auto &g : got) clients.emplace_back([&] { g = fetch(s.port()); });
    for (auto &t : clients) t.join();
    for (const auto &g : got) EXPECT_EQ(g, record + "\r\n\r\n");
}

TEST(RecordService, NeverAHalfReplacedRecord)
{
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
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&] {
            for (int k = 0; k < 50; ++k) {
                const std::string g = fetch(s.port());
                if (g != a + "\r\n" && g != b + "\r\n") ++bad;
                ++total;
            }
        });
    for (auto &t : clients) t.join();
    stop = true;
    ticker.join();
    EXPECT_EQ(total, 400);
    EXPECT_EQ(bad, 0);
}

TEST(RecordService, NoThreadPerConnection)
{
    RecordService s;
    const int before = countEntries("/proc/self/task");
    auto o = onFreePort();
    o.drainTimeout = 60s; // the clients below stay connected
    o.backlog = 256;      // connected faster than one at a time
    s.activate(o);
    s.publish("R\r\n");
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 200; ++i) clients.push_back(std::make_unique<Client>(s.port()));
    ASSERT_TRUE(waitFor([&] { return s.openConnections() == 200; }));
    EXPECT_LE(countEntries("/proc/self/task"), before + 1);
    for (auto &c : clients) EXPECT_EQ(c->readAll(), "R\r\n\r\n");
}

// Lowers the descriptor limit and takes every free descriptor but `spare`.
class DescriptorExhaustion {
public:
    explicit DescriptorExhaustion(int spare)
    {
        getrlimit(RLIMIT_NOFILE, &old_);
        int highest = 0;
        if (DIR *d = opendir("/proc/self/fd")) {
            while (const dirent *e = readdir(d)) highest = std::max(highest, atoi(e->d_name));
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
    void release()
    {
        for (int fd : held_) ::close(fd);
        held_.clear();
        setrlimit(RLIMIT_NOFILE, &old_);
    }

private:
    rlimit old_{};
    std::vector<int> held_;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST(RecordService, RunningOutOfDescriptorsNeitherCrashesNorSpins)
{
    RecordService s;
    auto o = onFreePort();
    o.acceptRetryDelay = 50ms;
    s.activate(o);
    s.publish("R\r\n");

    DescriptorExhaustion exhaustion(1);
    // The client takes the last descriptor; the server cannot accept it.
    Client c(s.port());
    const double cpuBefore = processCpuSeconds();
    std::this_thread::sleep_for(500ms);
    const double cpu = processCpuSeconds() - cpuBefore;
    pollfd p{c.fd(), POLLIN, 0};
    const int readable = ::poll(&p, 1, 0);
    exhaustion.release();

    EXPECT_LT(cpu, 0.15) << "the acceptor spins";
    EXPECT_EQ(readable, 0) << "served without a descriptor?";
    EXPECT_EQ(s.openConnections(), 0u);
    // Serving resumes once descriptors are free again.
    EXPECT_EQ(c.readAll(), "R\r\n\r\n");
    EXPECT_EQ(fetch(s.port()), "R\r\n\r\n");
}

TEST(RecordService, DeactivationClosesEveryConnectionWithinFiveSeconds)
{
    RecordService s;
    s.activate(onFreePort()); // default write and drain times: 10 s, 2 s
    const std::uint16_t port = s.port();
    s.publish(std::string(16 << 20, 'x'));
    Client writing(port); // never reads: its write cannot complete
    s.publish("R\r\n");
    Client draining(port); // reads nothing and never closes
    ASSERT_TRUE(waitFor([&] { return s.openConnections() == 2; }));

    const auto start = std::chrono::steady_clock::now();
    s.deactivate();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(s.isActive());
    EXPECT_EQ(s.port(), 0);
    EXPECT_EQ(draining.readAll(), "R\r\n\r\n");
    writing.readAll(); // ends (closed or reset) instead of waiting for more
    EXPECT_THROW(Client{port}, std::runtime_error); // nobody listens any more
}

TEST(RecordService, BindFailureWhenThePortIsInUse)
{
    tolvane::test::PortBlocker blocker;
    RecordService s;
    auto o = onFreePort();
    o.port = blocker.port();
    try {
        s.activate(o);
        FAIL() << "bound a port in use";
    } catch (const tolvane::Error &e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(s.isActive());
}

TEST(RecordService, BindFailureWithoutTheRightToBind)
{
    if (geteuid() == 0) GTEST_SKIP() << "root may bind port 21";
    RecordService s;
    RecordService::Options o;
    o.port = 21;
    try {
        s.activate(o);
        GTEST_SKIP() << "this program holds cap_net_bind_service";
    } catch (const tolvane::Error &e) {
        const std::string m = e.what();
        EXPECT_TRUE(m == RecordService::bindErrorMessage(std::make_error_code(std::errc::permission_denied), 21)
                    || m == "Could not bind socket. Address and port are already in use.")
            << m;
    }
}

struct MessageCase {
    std::errc error;
    const char *message;
};

class BindErrorMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(BindErrorMessage, SaysWhatWentWrong)
{
    EXPECT_EQ(RecordService::bindErrorMessage(std::make_error_code(GetParam().error), 21),
              GetParam().message);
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
        MessageCase{std::errc::address_not_available,
                    "Could not bind socket. Cannot assign requested address."}));

} // namespace
