// SPDX-License-Identifier: GPL-3.0-or-later
// The audit file is a regular file or nothing. Opening never blocks and
// follows no symbolic link (a FIFO with no reader would hold open() for
// ever; a link could point the records, and the mode change, at any file),
// and what was opened is checked to be a regular file before a byte goes to
// it. Only a file this user owns is made private again. The file moved or
// deleted under a running program (log rotation) is noticed by its inode,
// and a new one is made.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace tolvane::audit {

class AuditFile {
public:
    // Why the path cannot be the audit file.
    enum class Problem {
        none,
        notRegular,  // a FIFO, device, socket, directory or symbolic link
        failed,      // any other failure (no right, no space, ...)
    };

    explicit AuditFile(std::string path);
    ~AuditFile();
    AuditFile(const AuditFile&) = delete;
    AuditFile& operator=(const AuditFile&) = delete;

    // Opens (making the directories, 0700, and the file, 0600) unless open
    // already. On failure `message()` says what is wrong with which path.
    Problem open();
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Whether the path no longer names the open file: deleted, moved away,
    // or replaced (log rotation).
    bool replaced() const;

    // Appends; returns the bytes taken, or -1 with errno.
    ssize_t write(const char* data, std::size_t size);

    const std::string& path() const { return path_; }
    const std::string& message() const { return message_; }

    // "a FIFO", "a symbolic link", ...: what the path is when it is not a
    // regular file; empty when it is one (or nothing is there).
    static std::string kindOf(mode_t mode);

private:
    Problem fail(Problem problem, std::string message);

    std::string path_;
    std::string message_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace tolvane::audit
