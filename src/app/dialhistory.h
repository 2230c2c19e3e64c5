// The dial history file (Parts 1.1 and 1.4): one Skype name per line.
//
// "c:\wendo_temp.txt" has no meaning on Linux; the file is wendo_temp.txt in
// the program's own data directory, $XDG_DATA_HOME/tolvane/ (by default
// ~/.local/share/tolvane/), never a shared world-writable directory.
#pragma once

#include <QString>
#include <QStringList>

namespace tolvane {

class DialHistory {
public:
    // The file at defaultPath().
    DialHistory();
    explicit DialHistory(QString path);

    // $XDG_DATA_HOME/tolvane/wendo_temp.txt when XDG_DATA_HOME is set to an
    // absolute path, otherwise ~/.local/share/tolvane/wendo_temp.txt.
    static QString defaultPath();

    const QString &path() const { return path_; }

    // FormCreate step 4: when the file does not exist, creates it empty,
    // with its directory. A failure is not reported here (spec); the read
    // that follows reports it.
    void ensureExists() const;

    // The lines in file order. CR, LF and CR LF each end a line; a last line
    // without an ending still counts; an empty file is an empty history.
    // Throws tolvane::Error "Cannot open file <path>" when it cannot be read.
    QStringList read() const;

    // Replaces the whole content: every line, the last one included, ended
    // by CR LF. Atomic (QSaveFile): readers see the old or the new content.
    // Throws tolvane::Error "Cannot create file <path>" when it cannot be
    // written.
    void write(const QStringList &lines) const;

    // The parsing and formatting used by read() and write().
    static QStringList parse(const QByteArray &content);
    static QByteArray format(const QStringList &lines);

private:
    QString path_;
};

} // namespace tolvane
