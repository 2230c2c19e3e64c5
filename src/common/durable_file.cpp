// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/durable_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

QString durableTemporaryName(const QString& name) { return u'.' + name + QStringLiteral(".new"); }

bool syncDirectory(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

int replaceFileDurably(const QString& dir, const QString& name, const QByteArray& content) {
    const QByteArray temporary = QFile::encodeName(dir + u'/' + durableTemporaryName(name));
    const QByteArray final = QFile::encodeName(dir + u'/' + name);
    // O_TRUNC clears a leftover from an interrupted earlier run, O_NOFOLLOW refuses a symbolic
    // link at the temporary name, and 0600 applies only when the file is created.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    int error = 0;
    // Short writes continue from `done`, and EINTR is retried; the loop stops at the first other
    // error.
    for (qsizetype done = 0; done < content.size() && error == 0;) {
        const ssize_t n = ::write(fd, content.constData() + done, std::size_t(content.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            error = errno;
    }
    // Written is not yet stored: a full disk may show only here.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // A close error is kept only when no earlier step failed, so the first failing step's errno is
    // returned.
    if (::close(fd) != 0 && error == 0) error = errno;
    // rename replaces DIR/NAME in one step within the same directory, so readers see the old file
    // or the new one.
    if (error == 0 && ::rename(temporary.constData(), final.constData()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        return error;
    }
    return syncDirectory(dir) ? 0 : errno;
}

QString fileErrorText(int error) {
    // A full quota (EDQUOT) reads to the operator the same as a full disk.
    if (error == ENOSPC || error == EDQUOT) return QStringLiteral("disk full");
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace tolvane
