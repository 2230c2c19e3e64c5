// SPDX-License-Identifier: GPL-3.0-or-later

#include "audit/audit_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::audit {

namespace {

std::string reasonOf(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// mkdir -p for the file's directory, private to the user.
void makeParent(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
}

}  // namespace

AuditFile::AuditFile(std::string path) : path_(std::move(path)) {}

AuditFile::~AuditFile() { close(); }

std::string AuditFile::kindOf(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a directory";
    return "not a regular file";
}

AuditFile::Problem AuditFile::fail(Problem problem, std::string message) {
    message_ = std::move(message);
    return problem;
}

AuditFile::Problem AuditFile::open() {
    if (fd_ >= 0) return Problem::none;
    makeParent(path_);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        // ELOOP: a link (O_NOFOLLOW); ENXIO: a FIFO without a reader or a
        // socket; EISDIR: a directory. Say what the path is.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return fail(Problem::notRegular,
                        "the audit file " + path_ + " is " + kindOf(st.st_mode) + ", not a regular file");
        return fail(Problem::failed, "cannot open the audit file " + path_ + ": " + reasonOf(error));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string kind = kindOf(st.st_mode);
        ::close(fd);
        return fail(Problem::notRegular, "the audit file " + path_ + " is " + kind + ", not a regular file");
    }
    // A file made by someone else's umask or copied in is private again;
    // another user's file is left as it is.
    if ((st.st_mode & 077) && st.st_uid == ::geteuid()) ::fchmod(fd, st.st_mode & 0700);
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    message_.clear();
    return Problem::none;
}

void AuditFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool AuditFile::replaced() const {
    if (fd_ < 0) return false;
    struct stat st {};
    return ::lstat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_;
}

ssize_t AuditFile::write(const char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::write(fd_, data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace tolvane::audit
