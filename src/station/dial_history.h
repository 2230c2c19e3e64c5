// SPDX-License-Identifier: GPL-3.0-or-later
// The dial history file: one Skype name per line, 8-bit text.
//
// "c:\wendo_temp.txt" has no meaning on Linux; the file is wendo_temp.txt in
// the program's own data directory, $XDG_DATA_HOME/tolvane/ (by default
// ~/.local/share/tolvane/), never a shared world-writable directory.
//
// Lines are kept as bytes, so a rewrite keeps every other line's bytes as
// they were, whatever their encoding. The window shows them in the local
// 8-bit encoding (QString::fromLocal8Bit) and dials toLocal8Bit() of its text.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <memory>

namespace tolvane {

class DialHistory {
public:
    // How a rewrite reaches the disk: replace() puts `content` in place of
    // the file at `path` so that a crash, a kill or a full disk leaves the
    // old content or the new one, never a cut one; false when it could not.
    class Writer {
    public:
        virtual ~Writer() = default;
        virtual bool replace(const QString& path, const QByteArray& content) const = 0;
    };
    // The content goes to a temporary file in the same directory that is
    // synced and then renamed over the old file (common/durable_file.h); it
    // never follows a symbolic link: a path that is one (or anything else
    // but a plain file) is not written.
    static std::shared_ptr<const Writer> atomicWriter();

    // The file at defaultPath().
    DialHistory();
    explicit DialHistory(QString path, std::shared_ptr<const Writer> writer = atomicWriter());

    // $XDG_DATA_HOME/tolvane/wendo_temp.txt when XDG_DATA_HOME is set to an
    // absolute path, otherwise ~/.local/share/tolvane/wendo_temp.txt.
    static QString defaultPath();

    const QString& path() const { return path_; }

    // When nothing is at the path, creates the file empty, with its
    // directory; a symbolic link there, even one to nowhere, is left alone.
    // A failure is not reported here; the read that follows reports it.
    // Also removes what a rewrite killed before its rename left behind
    // (removeLeftovers()).
    void ensureExists() const;

    // Removes the temporary file of our own interrupted rewrite: the regular
    // file .wendo_temp.txt.new beside the history. Nothing else is touched,
    // so a user's wendo_temp.txt.backup stays.
    void removeLeftovers() const;

    // The lines in file order. CR, LF and CR LF each end a line; a last line
    // without an ending still counts; an empty file is an empty history.
    // Throws tolvane::Error "Cannot open file <path>" when it cannot be read
    // or is not a plain file (a symbolic link is never followed).
    QByteArrayList read() const;

    // Replaces the whole content through the writer: every line, the last
    // one included, ended by CR LF. Throws tolvane::Error "Cannot create
    // file <path>" when it cannot be written.
    void write(const QByteArrayList& lines) const;

    // The pure pieces of read(), write() and a dial.
    static QByteArrayList parse(const QByteArray& content);
    static QByteArray format(const QByteArrayList& lines);
    // The lines with `name` appended, unless a line holds the same bytes.
    static QByteArrayList withName(QByteArrayList lines, const QByteArray& name);

private:
    QString path_;
    std::shared_ptr<const Writer> writer_;
};

}  // namespace tolvane
