// SPDX-License-Identifier: GPL-3.0-or-later
// The system log, written without ever waiting: syslog(3) sends on a
// blocking socket, so a log daemon that stops reading would stop the caller
// (and, through its lock, every other caller in the process). This sends
// each line as one datagram in syslog(3)'s own format on a non-blocking
// socket; a line the daemon has no room for is dropped and said so.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::audit {

class SystemLog {
public:
    // `socketPath`: the daemon's datagram socket (journald and rsyslog
    // listen on /dev/log). `ident`: the program name each line carries.
    explicit SystemLog(std::string socketPath = "/dev/log", std::string ident = "tolvane");
    ~SystemLog();
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    enum class Sent {
        sent,
        full,         // the daemon does not read: the line is dropped
        unreachable,  // no daemon listens (none on this machine, or restarting)
    };
    // `priority`: facility | level, as for syslog(3).
    Sent send(int priority, std::string_view message);

    // "<PRI>Dec 14 04:36:05 IDENT[PID]: MESSAGE", what syslog(3) sends.
    static std::string datagram(int priority, std::string_view ident, int pid, std::string_view message);

private:
    bool connect();
    void disconnect();

    std::string socketPath_;
    std::string ident_;
    int fd_ = -1;
};

}  // namespace tolvane::audit
