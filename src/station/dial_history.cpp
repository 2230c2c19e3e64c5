// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/dial_history.h"

#include "common/durable_file.h"
#include "common/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// The path must be a plain file or nothing: a program run as root must not
// rewrite whatever file a link in its user's data directory points to. The
// rename replaces the name itself, so a link put there meanwhile is
// replaced, never followed.
class DurableWriter : public DialHistory::Writer {
public:
    bool replace(const QString& path, const QByteArray& content) const override {
        struct stat old {};
        const bool exists = ::lstat(QFile::encodeName(path).constData(), &old) == 0;
        if (exists ? !S_ISREG(old.st_mode) : errno != ENOENT) return false;
        // Renames only a completely written and synced file; otherwise the
        // temporary file goes and the old content stays as it was.
        const QFileInfo file(path);
        return replaceFileDurably(file.absolutePath(), file.fileName(), content) == 0;
    }
};

}  // namespace

std::shared_ptr<const DialHistory::Writer> DialHistory::atomicWriter() {
    static const auto writer = std::make_shared<const DurableWriter>();
    return writer;
}

DialHistory::DialHistory() : DialHistory(defaultPath()) {}

DialHistory::DialHistory(QString path, std::shared_ptr<const Writer> writer)
    : path_(std::move(path)), writer_(writer ? std::move(writer) : atomicWriter()) {}

QString DialHistory::defaultPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))  // XDG: relative paths are ignored
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/tolvane/wendo_temp.txt"));
}

void DialHistory::ensureExists() const {
    removeLeftovers();
    // Whatever is there, a link to nowhere included, is left as it is.
    const QFileInfo existing(path_);
    if (existing.exists() || existing.isSymLink()) return;
    const QString dir = QFileInfo(path_).absolutePath();
    if (!QFileInfo::exists(dir)) {
        if (!QDir().mkpath(dir)) return;
        // The program's own directory: private to its user.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const int fd =
        ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
}

void DialHistory::removeLeftovers() const {
    const QFileInfo history(path_);
    const QFileInfo leftover(history.absoluteDir(), durableTemporaryName(history.fileName()));
    if (leftover.isFile() && !leftover.isSymLink()) QFile::remove(leftover.filePath());
}

QByteArrayList DialHistory::read() const {
    const QString cannotOpen = QCoreApplication::translate("tolvane::DialHistory", "Cannot open file %1").arg(path_);
    // Not through a symbolic link, and not from a pipe or a device that
    // would keep the window waiting.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Error(cannotOpen.toStdString());
    struct stat st {};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Error(cannotOpen.toStdString());
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) throw Error(cannotOpen.toStdString());
    return parse(content);
}

void DialHistory::write(const QByteArrayList& lines) const {
    if (!writer_->replace(path_, format(lines)))
        throw Error(
            QCoreApplication::translate("tolvane::DialHistory", "Cannot create file %1").arg(path_).toStdString());
}

QByteArrayList DialHistory::parse(const QByteArray& content) {
    QByteArrayList lines;
    qsizetype start = 0;
    const qsizetype n = content.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = content.at(i);
        if (c != '\r' && c != '\n') continue;
        lines.append(content.mid(start, i - start));
        if (c == '\r' && i + 1 < n && content.at(i + 1) == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.append(content.mid(start));
    return lines;
}

QByteArray DialHistory::format(const QByteArrayList& lines) {
    QByteArray content;
    for (const QByteArray& line : lines) {
        content += line;
        content += "\r\n";
    }
    return content;
}

QByteArrayList DialHistory::withName(QByteArrayList lines, const QByteArray& name) {
    if (!lines.contains(name)) lines.append(name);
    return lines;
}

}  // namespace tolvane
