// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/system_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvane::audit {

SystemLog::SystemLog(std::string socketPath, std::string ident)
    : socketPath_(std::move(socketPath)), ident_(std::move(ident)) {}

SystemLog::~SystemLog() { disconnect(); }

std::string SystemLog::datagram(int priority, std::string_view ident, int pid, std::string_view message) {
    // The timestamp in local time, as syslog(3) writes it ("%h %e %T").
    const std::time_t now = std::time(nullptr);
    // localtime_r fills the caller's own std::tm, so threads sending at once do not share the
    // static buffer that std::localtime uses.
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // %e pads a one-digit day with a space, as in "Dec  4 04:36:05", and the stamp fits easily in
    // 32 bytes; strftime returns 0 when it does not fit, and then no stamp is appended.
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%h %e %T", &local);
    // Priority 14 (LOG_USER 8 | LOG_INFO 6), ident "tolvane" and pid 1234 give "<14>Dec 14
    // 04:36:05 tolvane[1234]: text".
    std::string out = "<" + std::to_string(priority) + ">";
    out.append(stamp, n);
    out += ' ';
    out += ident;
    out += '[' + std::to_string(pid) + "]: ";
    out += message;
    return out;
}

bool SystemLog::connect() {
    if (fd_ >= 0) return true;
    sockaddr_un address{};
    // sun_path needs room for the terminating NUL, which the zeroed address supplies after the
    // memcpy, so a path as long as sun_path is refused.
    if (socketPath_.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    // Connecting the datagram socket fixes where send() delivers, and it fails here when nothing
    // listens at the path.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        disconnect();
        return false;
    }
    return true;
}

void SystemLog::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

SystemLog::Sent SystemLog::send(int priority, std::string_view message) {
    // The line is built once, before the loop, so the retry sends the same bytes with the same
    // timestamp.
    const std::string bytes = datagram(priority, ident_, int(::getpid()), message);
    // A daemon that restarted has a new socket: one more try on a new
    // connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connect()) return Sent::unreachable;
        // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE in the process.
        if (::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return Sent::sent;
        // A full daemon queue keeps the connection: the line is dropped and not retried.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return Sent::full;
        // Any other error drops the socket, so the next attempt connects again.
        disconnect();
    }
    return Sent::unreachable;
}

}  // namespace tolvane::audit
