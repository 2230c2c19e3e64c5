// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/sip_socket_watch.h"

#include <QDir>
#include <QSocketNotifier>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace tolvane::phone {
namespace {

// More wake-ups than this within one tick: the library is leaving something
// unread, and the timer alone drives it until the next tick.
constexpr int kMaxWakeupsPerTick = 64;

// Gives 0 for anything that is not a UDP socket or whose address cannot be read. Non-sockets fail
// getsockopt, so they never match a port, which is always positive here.
int BoundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM) return 0;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

// Records the device and inode of a socket so that Tick can tell when a descriptor number has been
// closed and reused by some other file or socket.
bool Identity(int fd, dev_t& device, ino_t& inode) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

}  // namespace

std::vector<int> UdpSocketsBoundTo(int port) {
    std::vector<int> found;
    // Port 0 or a negative port matches nothing.
    if (port <= 0) return found;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Each entry under /proc/self/fd is named by a descriptor number. The descriptor the listing
    // itself opens is a directory, so BoundPort rejects it.
    for (const QString& name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (ok && BoundPort(fd) == port) found.push_back(fd);
    }
    return found;
}

void SipSocketWatch::Later::operator()(QSocketNotifier* notifier) const {
    // Disabled first so that no queued activation fires before the event loop deletes the
    // notifier.
    notifier->setEnabled(false);
    notifier->deleteLater();
}

SipSocketWatch::SipSocketWatch(std::function<void()> readable) : readable_(std::move(readable)) {}

SipSocketWatch::~SipSocketWatch() = default;

void SipSocketWatch::Watch(int port) {
    port_ = port;
    // Watch starts over. Clearing the list destroys the old notifiers through Later.
    watched_.clear();
    for (const int fd : UdpSocketsBoundTo(port)) {
        Socket socket{fd, 0, 0, nullptr};
        if (!Identity(fd, socket.device, socket.inode)) continue;
        socket.notifier.reset(new QSocketNotifier(fd, QSocketNotifier::Read));
        // The notifier is the connection's context, so the connection ends with it. Once more than
        // kMaxWakeupsPerTick activations arrive before the next Tick, every notifier is switched
        // off until Tick resets the count.
        QObject::connect(socket.notifier.get(), &QSocketNotifier::activated, socket.notifier.get(), [this] {
            if (++wakeups_ > kMaxWakeupsPerTick) {
                for (auto& s : watched_) s.notifier->setEnabled(false);
                return;
            }
            readable_();
        });
        watched_.push_back(std::move(socket));
    }
    // Applies the current pause state and wake-up cap to the new notifiers.
    Enable();
}

void SipSocketWatch::Pause(bool paused) {
    paused_ = paused;
    Enable();
}

void SipSocketWatch::Tick() {
    wakeups_ = 0;
    // Drops any entry whose descriptor is closed or now refers to a different socket than the one
    // recorded by Watch.
    const auto gone = std::erase_if(watched_, [](const Socket& s) {
        dev_t device = 0;
        ino_t inode = 0;
        return !Identity(s.fd, device, inode) || device != s.device || inode != s.inode;
    });
    // The library made its socket anew (its transports were reset): look
    // for the one on the port now.
    if (gone > 0) return Watch(port_);
    Enable();
}

void SipSocketWatch::Enable() {
    // wakeups_ also counts the activation that went over the cap. At 65 the notifiers stay off,
    // and Tick's reset to 0 turns them on again.
    const bool on = !paused_ && wakeups_ <= kMaxWakeupsPerTick;
    for (auto& s : watched_) s.notifier->setEnabled(on);
}

}  // namespace tolvane::phone
