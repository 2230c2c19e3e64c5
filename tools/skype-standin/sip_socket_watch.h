// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The SIP library reads its sockets only when it is run, which the backend
// does on a timer. Watching the library's UDP socket (the one bound to the
// port it listens on) lets a message waiting there run it at once, not up to
// a tick later. Only a hint: the timer still runs; a descriptor that is no
// longer that socket is dropped, and a socket left readable run after run is
// not looked at again until the next tick, so at worst the timer is left.

#include <functional>
#include <memory>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;

namespace tolvane::phone {

// This process's UDP sockets bound to `port`, IPv4 or IPv6.
std::vector<int> UdpSocketsBoundTo(int port);

class SipSocketWatch {
public:
    explicit SipSocketWatch(std::function<void()> readable);
    ~SipSocketWatch();
    SipSocketWatch(const SipSocketWatch&) = delete;
    SipSocketWatch& operator=(const SipSocketWatch&) = delete;

    void Watch(int port);
    // Paused while the library runs: it reads the sockets itself then.
    void Pause(bool paused);
    // Once a tick: drops descriptors that are no longer the sockets found
    // (and looks for the port's sockets anew then), and looks again at
    // sockets given up on for being left readable.
    void Tick();
    std::size_t Watched() const { return watched_.size(); }

private:
    // Deleted later: the watch may be dropped from within the library's run
    // that one of its notifiers set off.
    struct Later {
        void operator()(QSocketNotifier* notifier) const;
    };
    struct Socket {
        int fd;
        dev_t device;
        ino_t inode;
        std::unique_ptr<QSocketNotifier, Later> notifier;
    };
    void Enable();

    std::function<void()> readable_;
    std::vector<Socket> watched_;
    int port_ = 0;
    bool paused_ = false;
    int wakeups_ = 0;  // since the last tick
};

}  // namespace tolvane::phone
