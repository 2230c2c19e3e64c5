// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/dial_history.h"

#include "common/durable_file.h"
#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tolvane {

namespace {

// The writer used when none is given. Any non-zero result from replaceFileDurably counts as
// failure.
class DurableWriter : public DialHistory::Writer {
public:
    bool replace(const QString& path, const QByteArray& content) const override {
        // Renames only a completely written and synced file; otherwise the
        // temporary file goes and the old content stays as it was.
        const QFileInfo file(path);
        return replaceFileDurably(file.absolutePath(), file.fileName(), content) == 0;
    }
};

}  // namespace

// One writer for the whole program, made on the first call and shared by every history.
std::shared_ptr<const DialHistory::Writer> DialHistory::atomicWriter() {
    static const auto writer = std::make_shared<const DurableWriter>();
    return writer;
}

// Only a path is passed, so the writer falls back to atomicWriter().
DialHistory::DialHistory() : DialHistory(defaultPath()) {}

// A null writer means atomicWriter(). Every write goes through this one.
DialHistory::DialHistory(QString path, std::shared_ptr<const Writer> writer)
    : path_(std::move(path)), writer_(writer ? std::move(writer) : atomicWriter()) {}

// XDG_DATA_HOME unset, or relative like "data", gives $HOME/.local/share/tolvane/wendo_temp.txt.
// cleanPath removes the doubled slash of a base that ends in "/".
QString DialHistory::defaultPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))  // XDG: relative paths are ignored
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/tolvane/wendo_temp.txt"));
}

// An existing file is kept untouched. Failing to make the directory or the file is silent: the
// next read() reports it.
void DialHistory::ensureExists() const {
    removeLeftovers();
    if (QFileInfo::exists(path_)) return;
    const QString dir = QFileInfo(path_).absolutePath();
    if (!QFileInfo::exists(dir)) {
        // Only a directory made here is given owner-only rights. A directory that already exists
        // keeps its own.
        if (!QDir().mkpath(dir)) return;
        // The program's own directory: private to its user.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QFile file(path_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.close();
}

// Only a regular file under the temporary name is removed. A link or directory there is left in
// place.
void DialHistory::removeLeftovers() const {
    const QFileInfo history(path_);
    const QFileInfo leftover(history.absoluteDir(), durableTemporaryName(history.fileName()));
    if (leftover.isFile() && !leftover.isSymLink()) QFile::remove(leftover.filePath());
}

// An open failure and a read error both throw the same "Cannot open file" message.
QByteArrayList DialHistory::read() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) throw Error(("Cannot open file " + path_).toStdString());
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) throw Error(("Cannot open file " + path_).toStdString());
    return parse(content);
}

// A failed replace throws. With the default writer the old content is still there.
void DialHistory::write(const QByteArrayList& lines) const {
    if (!writer_->replace(path_, format(lines))) throw Error(("Cannot create file " + path_).toStdString());
}

// CR, LF and CRLF each end one line. "a\r\nb\n\nc" gives "a", "b", "" and "c". A final terminator
// adds no empty line, and text after the last one is a line of its own.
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

// Every line, the last included, ends in CRLF, and an empty list gives empty content. parse()
// gives back the same list unless a line holds CR or LF.
QByteArray DialHistory::format(const QByteArrayList& lines) {
    QByteArray content;
    for (const QByteArray& line : lines) {
        content += line;
        content += "\r\n";
    }
    return content;
}

// The name is added at the end only when no equal line exists. Order and any duplicates already
// present are kept.
QByteArrayList DialHistory::withName(QByteArrayList lines, const QByteArray& name) {
    if (!lines.contains(name)) lines.append(name);
    return lines;
}

}  // namespace tolvane
