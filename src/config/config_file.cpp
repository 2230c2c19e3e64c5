// SPDX-License-Identifier: GPL-3.0-or-later

#include "config/config_file.h"

#include "common/error.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace tolvane::config {

QString Problem::text() const {
    return line > 0 ? QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(message)
                    : QStringLiteral("%1: %2").arg(file, message);
}

namespace {

Problem wholeFile(const QString& path, const QString& message) { return Problem{path, 0, {}, {}, message}; }

QString unquoted(QString value) {
    value = value.trimmed();
    // `  "a b"  ` becomes `a b`; a lone `"` stays, since a pair needs at least two characters, and
    // inner quotes are kept.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) value = value.mid(1, value.size() - 2);
    return value;
}

// Both "\r\n" and a bare "\n" come off, leaving the line's text alone.
QByteArray withoutLineEnd(const QByteArray& line) {
    QByteArray body = line;
    if (body.endsWith('\n')) body.chop(1);
    if (body.endsWith('\r')) body.chop(1);
    return body;
}

// A line with no end at all, such as the file's last, yields "\n".
QByteArray lineEndOf(const QByteArray& line) { return line.endsWith("\r\n") ? QByteArray("\r\n") : QByteArray("\n"); }

}  // namespace

ConfigFile ConfigFile::read(const QString& path) {
    ConfigFile file;
    file.path_ = path;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        // stat follows links, so a missing target and a missing file both give ENOENT; lstat
        // succeeding tells the dangling link apart.
        if (error == ENOENT && ::lstat(native.constData(), &link) == 0) {
            file.problems_.push_back(wholeFile(path, QStringLiteral("cannot be read: a link to nothing")));
        } else if (error != ENOENT) {
            file.problems_.push_back(wholeFile(
                path, QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(error)))));
        }
        // A plain missing file adds no problem and leaves exists_ false.
        return file;  // missing: the defaults
    }
    file.exists_ = true;
    if (!S_ISREG(st.st_mode)) {
        file.problems_.push_back(wholeFile(path, QStringLiteral("cannot be read: not a regular file")));
        return file;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        file.problems_.push_back(wholeFile(path, QStringLiteral("cannot be read: %1").arg(f.errorString())));
        return file;
    }
    ConfigFile parsed = parse(path, f.readAll());
    parsed.exists_ = true;
    return parsed;
}

ConfigFile ConfigFile::parse(const QString& path, const QByteArray& content) {
    ConfigFile file;
    file.path_ = path;
    file.exists_ = true;
    qsizetype start = 0;
    while (start < content.size()) {
        // Each piece keeps its own '\n', and a last line without one is kept as it is, so
        // content() reproduces the input byte for byte.
        const qsizetype end = content.indexOf('\n', start);
        const qsizetype next = end < 0 ? content.size() : end + 1;
        file.lines_.push_back(content.mid(start, next - start));
        start = next;
    }
    file.parseLines();
    return file;
}

// Rebuilds entries, headers and problems from lines_ from scratch; each edit calls it, so line
// numbers follow inserted and removed lines.
void ConfigFile::parseLines() {
    static const QRegularExpression keyForm(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    entries_.clear();
    problems_.clear();
    headers_.clear();
    std::set<std::pair<QString, QString>> seen;
    QString group;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const int number = int(i) + 1;
        const QString line = QString::fromUtf8(withoutLineEnd(lines_[i])).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // "[]" gives an empty group, so the keys after it are reported as outside any group.
            group = line.mid(1, line.size() - 2).trimmed();
            headers_.emplace_back(group, number);
            continue;
        }
        // The split is at the first '=', so the value may hold further '=' signs; "= x" has an
        // empty key and fails the key form.
        const qsizetype eq = line.indexOf(u'=');
        const QString key = eq < 0 ? QString() : line.left(eq).trimmed();
        if (eq < 0 || !keyForm.match(key).hasMatch()) {
            problems_.push_back(
                {path_, number, group, {}, QStringLiteral("not a [group], a key = value or a comment")});
            continue;
        }
        if (group.isEmpty()) {
            problems_.push_back({path_, number, {}, key, QStringLiteral("key \"%1\" outside any [group]").arg(key)});
            continue;
        }
        // The first occurrence of a key in a group wins: a later one is reported and left out of
        // entries_, so find() has at most one match.
        if (!seen.insert({group, key}).second) {
            problems_.push_back(
                {path_, number, group, key, QStringLiteral("key \"%1\" given twice in [%2]").arg(key, group)});
            continue;
        }
        // The line number is 1-based and indexes lines_ for set() and remove().
        entries_.push_back({group, key, unquoted(line.mid(eq + 1)), number});
    }
}

const Entry* ConfigFile::find(const QString& group, const QString& key) const {
    for (const Entry& e : entries_)
        if (e.group == group && e.key == key) return &e;
    return nullptr;
}

// Returns the 1-based line of the last non-blank, non-comment line under the group's last header,
// the header itself included, or 0 when no header names the group; for "[sip]\nuser = a\n\n#
// x\n[ui]\n" and "sip", that is 2.
int ConfigFile::lastLineOfGroup(const QString& group) const {
    int last = 0;
    QString current;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const QString line = QString::fromUtf8(withoutLineEnd(lines_[i])).trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) current = line.mid(1, line.size() - 2).trimmed();
        const bool content = !line.isEmpty() && !line.startsWith(u'#') && !line.startsWith(u';');
        if (current == group && content) last = int(i) + 1;
    }
    return last;
}

void ConfigFile::set(const QString& group, const QString& key, const QString& value) {
    // A line break would turn one value into several lines and change how the file parses.
    if (value.contains(u'\n') || value.contains(u'\r') || group.contains(u'\n') || key.contains(u'\n'))
        throw Error(QStringLiteral("[%1] %2: a value on more than one line").arg(group, key).toStdString());
    if (const Entry* e = find(group, key)) {
        QByteArray& raw = lines_[std::size_t(e->line - 1)];
        const QByteArray body = withoutLineEnd(raw);
        const qsizetype eq = body.indexOf('=');
        // Keep the spacing around '=' as it was written.
        qsizetype valueStart = eq + 1;
        while (valueStart < body.size() && (body[valueStart] == ' ' || body[valueStart] == '\t')) ++valueStart;
        const QByteArray end = raw.size() > body.size() ? raw.mid(body.size()) : QByteArray();
        raw = body.left(valueStart) + value.toUtf8() + end;
    } else {
        const QByteArray line = (key + QStringLiteral(" = ") + value).toUtf8();
        const int after = lastLineOfGroup(group);
        if (after > 0) {
            QByteArray& previous = lines_[std::size_t(after - 1)];
            // The previous line gets an end of its own if it lacked one, and the new line copies
            // that end, CRLF or LF.
            if (!previous.endsWith('\n')) previous += '\n';
            lines_.insert(lines_.begin() + after, line + lineEndOf(previous));
        } else {
            if (!lines_.empty() && !lines_.back().endsWith('\n')) lines_.back() += '\n';
            // A new group is kept apart by one blank line unless the file already ends with one.
            if (!lines_.empty() && !withoutLineEnd(lines_.back()).trimmed().isEmpty()) lines_.push_back("\n");
            lines_.push_back(('[' + group + QStringLiteral("]\n")).toUtf8());
            lines_.push_back(line + '\n');
        }
    }
    // Re-parsing shifts the line numbers of entries after an inserted line.
    parseLines();
}

void ConfigFile::remove(const QString& group, const QString& key) {
    if (const Entry* e = find(group, key)) {
        // The entry's line is used before the erase; parseLines() then renumbers every later entry
        // one lower.
        lines_.erase(lines_.begin() + (e->line - 1));
        parseLines();
    }
}

QByteArray ConfigFile::content() const {
    QByteArray all;
    for (const QByteArray& line : lines_) all += line;
    return all;
}

}  // namespace tolvane::config
