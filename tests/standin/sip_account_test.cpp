// SPDX-License-Identifier: GPL-3.0-or-later
// The pure pieces around the SIP user agent: the account line, where it
// listens, what a registration means, and what a refused TLS connection says.

#include "tools/skype-standin/sip_account.h"

#include "common/error.h"
#include "tools/skype-standin/sip_listen.h"
#include "tools/skype-standin/sip_registration.h"
#include "tools/skype-standin/sip_tls_log.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolvane::phone {
namespace {

// Tests the SIP helpers that need no running user agent: reading an account line from text or a
// file, reading the transport and host of a route, choosing the local address to listen on,
// registration notices with their connection status and retry timing, and turning TLS log lines
// into one notice per refused connection. Account builds the three fields every parsed account
// has, and the parsing cases start from it and change single fields. LocalAddressToward runs in a
// forked child inside new user and network namespaces, where the routes are set up by the test
// itself, and the whole test is skipped where such namespaces cannot be made.
SipAccount Account(std::string address, std::string user, std::string hostPort) {
    SipAccount account;
    account.address = std::move(address);
    account.user = std::move(user);
    account.hostPort = std::move(hostPort);
    return account;
}

// The rows show what the parser accepts: spaces around the line are trimmed, the angle brackets
// are optional, a quoted password keeps ';' and trailing spaces, transport is case-insensitive and
// may sit inside the URI, sips: implies TLS, the user stays percent-encoded, and an IPv6 host
// keeps its brackets in hostPort.
TEST(SipAccountLine, TheFormsItTakes) {
    struct Case {
        std::string line;
        SipAccount expected;
    };
    // Copies the account, applies one change to it and returns it, so each expected value differs
    // from its base only in the fields that change names.
    auto with = [](SipAccount account, auto change) {
        change(account);
        return account;
    };
    const SipAccount alice = Account("sip:alice@pbx.example.org", "alice", "pbx.example.org");
    const Case cases[] = {
        {"<sip:alice@pbx.example.org>", alice},
        {"<sip:alice@pbx.example.org>;auth_pass=\"s3;cret \"", with(alice, [](auto& a) { a.password = "s3;cret "; })},
        {"  <sip:alice@pbx.example.org>;auth_user=a17;auth_pass=x  ",
         with(alice, [](auto& a) { a.authUser = "a17", a.password = "x"; })},
        {"<sip:alice@pbx.example.org>;transport=TCP", with(alice, [](auto& a) { a.transport = SipTransport::Tcp; })},
        {"<sip:alice@pbx.example.org;transport=tls>", with(alice, [](auto& a) { a.transport = SipTransport::Tls; })},
        {"<sips:alice@pbx.example.org>", with(Account("sips:alice@pbx.example.org", "alice", "pbx.example.org"),
                                              [](auto& a) { a.transport = SipTransport::Tls; })},
        {"<sip:alice@pbx.example.org>;outbound=\"sip:edge.example.org:5061;transport=tls\"",
         with(alice, [](auto& a) { a.outbound = "sip:edge.example.org:5061;transport=tls"; })},
        {"<sip:alice@pbx.example.org>;mediaenc=srtp",
         with(alice, [](auto& a) { a.mediaEncryption = SipMediaEncryption::Srtp; })},
        {"<sip:alice@pbx.example.org>;mediaenc=srtp-mand",
         with(alice, [](auto& a) { a.mediaEncryption = SipMediaEncryption::SrtpMandatory; })},
        {"<sip:alice@pbx.example.org>;mediaenc=dtls_srtp",
         with(alice, [](auto& a) { a.mediaEncryption = SipMediaEncryption::DtlsSrtp; })},
        {"<sip:alice@pbx.example.org>;regint=0", with(alice, [](auto& a) { a.registerSeconds = 0; })},
        {"<sip:live%3Aop@[::1]:5062>", Account("sip:live%3Aop@[::1]:5062", "live%3Aop", "[::1]:5062")},
        {"sip:bob@127.0.0.1:5070;auth_pass=pw",
         with(Account("sip:bob@127.0.0.1:5070", "bob", "127.0.0.1:5070"), [](auto& a) { a.password = "pw"; })},
    };
    // ASSERT stops on a refused line and prints the parser's error; the equality then compares
    // every field of SipAccount at once.
    for (const auto& c : cases) {
        const auto parsed = ParseSipAccountLine(c.line);
        ASSERT_TRUE(parsed.account) << c.line << ": " << parsed.error;
        EXPECT_EQ(*parsed.account, c.expected) << c.line;
    }
}

// Each error must name what is wrong, and every row's error is searched for "SECRET", so no part
// of a password may be echoed, including the part after an unquoted ';'.
TEST(SipAccountLine, RefusedWithAReasonThatKeepsThePasswordOut) {
    // Unknown parameter names are reported in lower case, as the MediaNAT row shows.
    const std::pair<std::string, std::string> cases[] = {
        {"<sip:alice@pbx.example.org", "closing '>'"},
        {"<http://pbx.example.org>;auth_pass=TOPSECRET", "sip: or sips:"},
        {"<sip:pbx.example.org>;auth_pass=TOPSECRET", "needs a user"},
        {"<sip:alice:TOPSECRET@pbx.example.org>", "carries a password"},
        {"<sip:alice@pbx example>;auth_pass=TOPSECRET", "HOST or HOST:PORT"},
        {"<sip:alice@pbx>;transport=sctp;auth_pass=TOPSECRET", "transport must be udp, tcp or tls"},
        {"<sip:alice@pbx;transport=ws>", "transport must be"},
        {"<sip:alice@pbx>;mediaenc=zrtp;auth_pass=TOPSECRET", "mediaenc must be"},
        {"<sip:alice@pbx>;outbound=\"http://x\"", "outbound must be a SIP address"},
        {"<sip:alice@pbx>;auth_pass=\"TOPSECRET", "no closing '\"'"},
        {"<sip:alice@pbx>;regint=soon", "regint must be"},
        {"<sip:alice@pbx> junk", "not a ;parameter"},
        // What the phone would not act on is refused by name, never ignored.
        {"<sip:alice@pbx>;auth_pass=TOPSECRET;answermode=auto", "\"answermode\" is not known"},
        {"<sip:alice@pbx>;MediaNAT=turn", "\"medianat\" is not known"},
        {"<sip:alice@pbx>;auth_pass=TOP;SECRET", "quote a password that holds ';'"},
    };
    for (const auto& [line, part] : cases) {
        const auto parsed = ParseSipAccountLine(line);
        EXPECT_FALSE(parsed.account) << line;
        EXPECT_NE(parsed.error.find(part), std::string::npos) << line << " -> " << parsed.error;
        EXPECT_EQ(parsed.error.find("SECRET"), std::string::npos) << parsed.error;
    }
}

// AccountLineFromFile returns the first line that is neither blank nor a '#' comment, with
// surrounding spaces and the CR of a CRLF ending removed; it returns nothing for a file without
// such a line, and nothing for a line holding a control character rather than part of it.
TEST(SipAccountLine, FromAFile) {
    const std::pair<std::string, std::optional<std::string>> files[] = {
        {"<sip:alice@pbx.example.org>;auth_pass=s3cret\n", "<sip:alice@pbx.example.org>;auth_pass=s3cret"},
        {"# mine\n\n   \n  <sip:a@b>;regint=60  \r\n<sip:c@d>\n", "<sip:a@b>;regint=60"},
        {"<sip:a@b>", "<sip:a@b>"},
        {"", std::nullopt},
        {"# only a comment\n", std::nullopt},
        {"<sip:a@b>\x01;x\n", std::nullopt},
    };
    for (const auto& [content, line] : files) EXPECT_EQ(AccountLineFromFile(content), line) << content;
}

// TransportOfUri defaults to UDP, reads transport= in any case and treats sips: as TLS; an unknown
// value such as "tlsx" falls back to UDP, unlike the account line, which refuses it.
TEST(SipAccountLine, TransportOfARoute) {
    EXPECT_EQ(TransportOfUri("sip:pbx.example.org"), SipTransport::Udp);
    EXPECT_EQ(TransportOfUri("sip:pbx.example.org;transport=tcp"), SipTransport::Tcp);
    EXPECT_EQ(TransportOfUri("sip:edge:5061;lr;transport=TLS"), SipTransport::Tls);
    EXPECT_EQ(TransportOfUri("sips:pbx.example.org"), SipTransport::Tls);
    EXPECT_EQ(TransportOfUri("sip:pbx;transport=tlsx"), SipTransport::Udp);
}

// ChooseSipListen uses a given listen value with any IPv6 brackets stripped; otherwise a loopback
// route, named or numeric, listens on loopback, and any other route listens on the address the
// source function returns, with port 0 whenever no port was given.
TEST(SipListenChoice, WhereItListens) {
    struct Case {
        SipHostPort route;
        std::optional<SipHostPort> listen;
        SipListen expected;
    };
    const Case cases[] = {
        {{"127.0.0.1", 5070}, std::nullopt, {"127.0.0.1", 0}},
        {{"localhost", 0}, std::nullopt, {"127.0.0.1", 0}},
        {{"[::1]", 5060}, std::nullopt, {"::1", 0}},
        // Elsewhere: the address the route leaves from, not every interface.
        {{"pbx.example.org", 0}, std::nullopt, {"192.0.2.10", 0}},
        {{"[2001:db8::5]", 5060}, std::nullopt, {"2001:db8::10", 0}},
        {{"127.0.0.1", 5070}, SipHostPort{"127.0.0.1", 5080}, {"127.0.0.1", 5080}},
        {{"pbx.example.org", 0}, SipHostPort{"192.0.2.7", 5060}, {"192.0.2.7", 5060}},
        {{"pbx.example.org", 0}, SipHostPort{"[::1]", 5062}, {"::1", 5062}},
    };
    // Replaces the route lookup with one fixed answer per address family, told apart by the
    // opening bracket, so the expected host is known without a network.
    const auto source = [](const SipHostPort& to) {
        return to.host.starts_with('[') ? std::string("2001:db8::10") : std::string("192.0.2.10");
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseSipListen(c.route, c.listen, source), c.expected) << c.route.Text();
}

// RouteHost drops the scheme, angle brackets and parameters but keeps the port and IPv6 brackets;
// a URI with no host gives no value.
TEST(SipListenChoice, RouteHostOfAProxy) {
    const std::pair<std::string, std::string> cases[] = {{"sip:pbx.example.org", "pbx.example.org"},
                                                         {"sip:edge:5061;lr;transport=tls", "edge:5061"},
                                                         {"<sip:[2001:db8::1]:5070;lr>", "[2001:db8::1]:5070"},
                                                         {"sips:10.0.0.1", "10.0.0.1"}};
    for (const auto& [uri, host] : cases) {
        const auto route = RouteHost(uri);
        ASSERT_TRUE(route) << uri;
        EXPECT_EQ(route->Text(), host) << uri;
    }
    EXPECT_FALSE(RouteHost("sip:"));
}

// What LocalAddressToward says in a network namespace of the test's own:
// loopback plus 10.9.0.1/24 and 10.8.0.1/24, nothing else. One line per
// target: the address, or "error".
std::string RoutesInPrivateNetwork(const std::vector<SipHostPort>& targets) {
    // The pipe carries the child's answer back, since the namespaces it makes belong only to the
    // child process.
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    // Forking keeps the namespace changes out of the test process, which goes on running in its
    // own network.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // Read before unshare: inside the new user namespace getuid reports the overflow id until
        // uid_map is written.
        const uid_t uid = ::getuid();
        auto write = [](const char* path, const std::string& text) {
            const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        // Mapping root in the new user namespace to the caller's uid gives the child the rights it
        // needs to configure interfaces in the new network namespace. Exit code 77 tells the
        // parent this cannot be done here, which it turns into a skip.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"))
            ::_exit(77);
        // A UDP socket serves only as the handle for the interface ioctls below.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Sets the address and then the netmask on an alias of loopback, reusing one sockaddr for
        // both values.
        auto address = [fd](const char* name, const char* ip, const char* mask) {
            ifreq request{};
            std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
            auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
            in->sin_family = AF_INET;
            ::inet_pton(AF_INET, ip, &in->sin_addr);
            if (::ioctl(fd, SIOCSIFADDR, &request) != 0) return false;
            ::inet_pton(AF_INET, mask, &in->sin_addr);
            return ::ioctl(fd, SIOCSIFNETMASK, &request) == 0;
        };
        ifreq up{};
        std::strncpy(up.ifr_name, "lo", IFNAMSIZ - 1);
        // A new network namespace starts with loopback down, so it is brought up first; the comma
        // expression sets IFF_UP before SIOCSIFFLAGS writes the flags back.
        if (::ioctl(fd, SIOCGIFFLAGS, &up) != 0 || (up.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &up)) != 0 ||
            !address("lo:1", "10.9.0.1", "255.255.255.0") || !address("lo:2", "10.8.0.1", "255.255.255.0"))
            ::_exit(77);
        std::string out;
        // One line per target, in order: the local address, or "error" when LocalAddressToward
        // throws Error.
        for (const auto& target : targets) {
            try {
                out += LocalAddressToward(target) + "\n";
            } catch (const Error&) {
                out += "error\n";
            }
        }
        // _exit ends the child without running the test process's exit handlers; status 1 marks a
        // short write.
        const bool ok = ::write(pipe[1], out.data(), out.size()) == ssize_t(out.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string out;
    char buffer[256];
    // Reads until end of file, which comes once the child exits because the parent has closed its
    // own write end.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Status 77 becomes "no namespace"; any other outcome returns whatever was read, so a child
    // failure shows up as a mismatch in the caller.
    return WIFEXITED(status) && WEXITSTATUS(status) == 77 ? "no namespace" : out;
}

// Targets in either /24 map to that net's own address; the documentation IPv4 address and the IPv6
// address have no route in this namespace, so both give "error".
TEST(SipListenChoice, TheRoutesOwnAddress) {
    const std::string routes =
        RoutesInPrivateNetwork({{"10.9.0.7", 5060}, {"10.8.0.20", 0}, {"192.0.2.1", 5060}, {"[2001:db8::1]", 0}});
    if (routes == "no namespace") GTEST_SKIP() << "no user and network namespaces here";
    EXPECT_EQ(routes, "10.9.0.1\n10.8.0.1\nerror\nerror\n");
}

// Failure notices add a hint only for 401 and 403 (credentials) and 404 (unknown account); other
// codes give just code and phrase, and code 0 means no answer. Only Registered maps to ONLINE and
// only Registering to CONNECTING.
TEST(SipRegistration, NoticeAndConnectionStatus) {
    struct Case {
        RegistrationPhase phase;
        int code;
        std::string phrase;
        std::string notice;
        std::string connStatus;
    };
    const Case cases[] = {
        {RegistrationPhase::Registering, 0, "", "SIP registering as sip:alice@pbx", "CONNECTING"},
        {RegistrationPhase::Registered, 200, "OK", "SIP registered as sip:alice@pbx", "ONLINE"},
        {RegistrationPhase::Failed, 401, "Unauthorized",
         "SIP registration failed: 401 Unauthorized (wrong credentials: check the user name and password of "
         "sip:alice@pbx)",
         "OFFLINE"},
        {RegistrationPhase::Failed, 403, "Forbidden",
         "SIP registration failed: 403 Forbidden (wrong credentials: check the user name and password of "
         "sip:alice@pbx)",
         "OFFLINE"},
        {RegistrationPhase::Failed, 404, "Not Found",
         "SIP registration failed: 404 Not Found (the registrar does not know sip:alice@pbx)", "OFFLINE"},
        {RegistrationPhase::Failed, 503, "Service Unavailable", "SIP registration failed: 503 Service Unavailable",
         "OFFLINE"},
        {RegistrationPhase::Failed, 0, "", "SIP registration failed: no answer from the registrar", "OFFLINE"},
        {RegistrationPhase::Cleared, 0, "", "SIP registration as sip:alice@pbx ended", "OFFLINE"},
    };
    for (const auto& c : cases) {
        // The two last members are left empty and false; the notices under test do not depend on
        // them.
        const RegistrationReport report{c.phase, "sip:alice@pbx", c.code, c.phrase, {}, false};
        EXPECT_EQ(RegistrationNotice(report), c.notice);
        EXPECT_EQ(ConnStatusOf(c.phase), c.connStatus) << c.notice;
    }
}

// Feed takes one log line at a time and returns a notice only on a "Cannot connect" line for a TLS
// target, built from the certificate flags and handshake error gathered before it.
TEST(SipTlsLog, OneNoticePerRefusedConnection) {
    TlsFailureReader reader;
    const std::vector<std::string> refused = {
        "Trying to connect to [TLS://localhost:5061]",
        "Channel [0x55]: Connected at TCP level, now doing TLS handshake with cname=localhost",
        "Found certificate depth=[0], flags=[not-trusted CN-mismatch ]:",
        "Channel [0x55]: SSL handshake failed : X509 - Certificate verification failed, e.g. CRL, CA or signature "
        "check failed",
    };
    // Lines leading up to the failure only gather details and never produce a notice themselves.
    for (const auto& line : refused) EXPECT_FALSE(reader.Feed(line)) << line;
    // The not-trusted flag becomes the authority clause and CN-mismatch the host-name clause,
    // joined with "and".
    EXPECT_EQ(reader.Feed("Cannot connect to [TLS://localhost:5061]"),
              "SIP TLS to localhost:5061 refused: its certificate does not chain to a trusted certificate authority "
              "and does not match the host name; nothing was sent");
    EXPECT_EQ(reader.RefusedTarget(), "localhost:5061");
    EXPECT_TRUE(reader.CertificateRefused());
    // The next failure starts afresh.
    EXPECT_FALSE(reader.Feed("Channel [0x56]: SSL handshake failed : SSL - The connection indicated an EOF"));
    EXPECT_EQ(reader.Feed("Cannot connect to [TLS://127.0.0.1:5061]"),
              "SIP TLS to 127.0.0.1:5061 refused: the TLS handshake failed (SSL - The connection indicated an EOF); "
              "nothing was sent");
    // The new failure had no certificate line, so the certificate state from the earlier
    // connection is gone.
    EXPECT_FALSE(reader.CertificateRefused());
    // A second failure with nothing gathered since the last notice gives only the plain
    // cannot-connect notice.
    EXPECT_EQ(reader.Feed("Cannot connect to [TLS://127.0.0.1:5061]"), "SIP cannot connect to 127.0.0.1:5061 over TLS");
    // Failures over other transports are not reported by this reader.
    EXPECT_FALSE(reader.Feed("Cannot connect to [UDP://127.0.0.1:5060]"));
    EXPECT_FALSE(reader.Feed("Found certificate depth=[1], flags=[]:"));
}

// Waits double from 1 second and stop at 60; Reset starts again at 1. RetrySoonAfter allows a
// quick retry after no answer (code 0), a timeout or a server error, but not after authentication
// or account refusals.
TEST(SipRegistration, TriedAgainWithBackoffUnlessTheAccountIsWrong) {
    RegistrationBackoff backoff;
    std::vector<int> waits;
    // Nine waits trace 1, 2, 4, 8, 16, 32, after which each further wait stays at 60.
    for (int n = 0; n < 9; ++n) waits.push_back(backoff.NextSeconds());
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
    backoff.Reset();
    EXPECT_EQ(backoff.NextSeconds(), 1);
    for (const int code : {0, 408, 500, 503, 504, 600}) EXPECT_TRUE(RetrySoonAfter(code)) << code;
    for (const int code : {401, 403, 404, 407, 423}) EXPECT_FALSE(RetrySoonAfter(code)) << code;
}

}  // namespace
}  // namespace tolvane::phone
