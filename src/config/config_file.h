// SPDX-License-Identifier: GPL-3.0-or-later
// One tolvane.conf as written: groups ([name]), keys (key = value), comment
// lines (# or ;) and blank lines. Reading finds what is wrong with the form
// of each line; editing changes one line and keeps every other byte, so the
// administrator's comments and order survive the Settings page.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace tolvane::config {

// Something wrong in a file, where it is. An empty group governs every
// group (the file as a whole, or a line whose group cannot be told).
struct Problem {
    QString file;
    int line = 0;  // 0: the file as a whole
    QString group;
    QString key;
    QString message;
    // Whether the group it names is left unusable. An override refused
    // because the key is locked changes nothing, so it blocks nothing.
    bool blocks = true;
    QString text() const;  // "FILE:LINE: MESSAGE"
};

struct Entry {
    QString group;
    QString key;
    QString value;  // trimmed; one surrounding pair of double quotes taken off
    int line = 0;
};

class ConfigFile {
public:
    // A file that is missing is empty and good: it means the defaults. One
    // that exists but cannot be read (a link to nothing, a folder that cannot
    // be searched, no right to read, not a regular file) is a problem.
    static ConfigFile read(const QString& path);
    static ConfigFile parse(const QString& path, const QByteArray& content);

    const QString& path() const { return path_; }
    bool exists() const { return exists_; }
    const std::vector<Entry>& entries() const { return entries_; }
    // Lines that are not a comment, a group or key = value; keys outside any
    // group; keys given twice in a group.
    const std::vector<Problem>& problems() const { return problems_; }
    const Entry* find(const QString& group, const QString& key) const;
    // Each [group] line: the name as written and its line.
    const std::vector<std::pair<QString, int>>& groupHeaders() const { return headers_; }

    // Sets the key's value on its own line, or adds the line at the end of
    // its group (adding the group at the end of the file when missing).
    void set(const QString& group, const QString& key, const QString& value);
    // Takes the key's line out, if there is one.
    void remove(const QString& group, const QString& key);
    QByteArray content() const;

private:
    void parseLines();
    int lastLineOfGroup(const QString& group) const;

    QString path_;
    bool exists_ = false;
    std::vector<QByteArray> lines_;  // each with its own line end, if it had one
    std::vector<Entry> entries_;
    std::vector<std::pair<QString, int>> headers_;
    std::vector<Problem> problems_;
};

}  // namespace tolvane::config
