// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in started before the network link is up, as a desktop often
// starts it at login: in a network namespace of this program's own, with
// only loopback, the proxy's address comes later. The phone waits for a
// route to it and then registers, without being started again.

#include "tests/support/kamailio_process.h"
#include "tests/support/real_calls_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::phone {
namespace {

using namespace tolvane::testing;

bool ownNetwork = false;  // set by main(): this program has a network namespace of its own

bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) ::close(fd);
    return ok;
}

// Brings `name` up, or, with `address`, gives it that address (/24).
bool SetInterface(const char* name, const char* address = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    bool ok = false;
    if (address) {
        auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
        in->sin_family = AF_INET;
        ok = ::inet_pton(AF_INET, address, &in->sin_addr) == 1 && ::ioctl(fd, SIOCSIFADDR, &request) == 0 &&
             ::inet_pton(AF_INET, "255.255.255.0", &in->sin_addr) == 1 && ::ioctl(fd, SIOCSIFNETMASK, &request) == 0;
    } else if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
        request.ifr_flags |= IFF_UP;
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return ok;
}

// Before any thread starts: a network namespace with loopback alone (in a
// user namespace too when not root), which every process started later
// shares.
bool EnterOwnNetwork() {
    const uid_t uid = ::getuid();
    if (::unshare(CLONE_NEWNET) != 0 &&
        (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !WriteProcFile("/proc/self/setgroups", "deny") ||
         !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")))
        return false;
    return SetInterface("lo");
}

class NoRouteAtStart : public SipStandin {
protected:
    bool Printed(const std::string& part) {
        return WaitFor([&] { return output.find(part) != std::string::npos; });
    }
};

TEST_F(NoRouteAtStart, RegistersOnceTheRouteAppears) {
    if (!ownNetwork) GTEST_SKIP() << "no network namespace of our own here";
    const QString proxy = QStringLiteral("10.77.0.1");
    QTemporaryDir certificates;
    ASSERT_TRUE(MakeLocalhostCertificate(certificates.path()));
    KamailioProcess kamailio;
    kamailio.SetHost(proxy);
    ASSERT_TRUE(kamailio.Prepare(certificates.filePath(QStringLiteral("cert.pem")),
                                 certificates.filePath(QStringLiteral("key.pem"))));
    const QString registrar = proxy + QStringLiteral(":%1").arg(kamailio.Port());
    const QString account = files.filePath(QStringLiteral("account"));
    QFile file(account);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QStringLiteral("<sip:alice@%1>;auth_pass=alicepw\n").arg(registrar).toUtf8());
    file.close();

    ASSERT_NO_FATAL_FAILURE(
        StartStandin({QStringLiteral("--sip-domain"), registrar, QStringLiteral("--sip-account-file"), account,
                      QStringLiteral("--audio-sink"), files.filePath(QStringLiteral("received.wav"))}));
    ASSERT_NO_FATAL_FAILURE(AttachToStandin());
    const std::string identity = "sip:alice@" + registrar.toStdString();
    ASSERT_TRUE(Printed("# SIP registration failed: no route to 10.77.0.1")) << Output();
    // The cause follows the answer.
    EXPECT_EQ(Ask("GET CONNSTATUS"), "CONNSTATUS OFFLINE");
    EXPECT_TRUE(Got("TOLVANE_CAUSE LINE UNREACHABLE " + identity)) << Output();

    // The link comes up, and the registrar with it.
    ASSERT_TRUE(SetInterface("lo:1", "10.77.0.1"));
    ASSERT_TRUE(kamailio.Restart()) << kamailio.Log();
    ASSERT_TRUE(Got("CONNSTATUS ONLINE")) << Output() << kamailio.Log();
    EXPECT_TRUE(Got("TOLVANE_CAUSE LINE NONE")) << Output();
    const std::string output = Output();
    EXPECT_EQ(output.find("# SIP calls stopped"), std::string::npos) << output;
    // Said once, however often it was tried.
    EXPECT_EQ(output.find("no route to"), output.rfind("no route to")) << output;
    EXPECT_NE(output.find("# SIP calls through liblinphone "), std::string::npos) << output;
    EXPECT_NE(output.find("listening on 10.77.0.1:"), std::string::npos) << output;
}

}  // namespace
}  // namespace tolvane::phone

int main(int argc, char** argv) {
    tolvane::phone::ownNetwork = tolvane::phone::EnterOwnNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
