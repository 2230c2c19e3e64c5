// SPDX-License-Identifier: GPL-3.0-or-later
// The keys of tolvane.conf. Each part declares its group in one table (key,
// type, default, one line of help); the reader, --help, the manual page and
// the Settings page all work from these tables, so a key exists everywhere
// or nowhere.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

namespace tolvane::config {

enum class ValueType {
    Text,      // any text on one line
    Bool,      // true/false/yes/no/on/off/1/0
    Integer,   // a whole number within [minimum, maximum]
    Duration,  // 30s, 2min, 500ms; a bare number is seconds; within [minimum, maximum] seconds
    Port,      // 1-65535, or 0 too when minimum is 0 ("off")
    HostPort,  // HOST:PORT, [IPV6]:PORT
    Path,      // an absolute path
    Choice,    // one of `choices`, exactly
    List,      // comma-separated items, none empty
};

struct KeySpec {
    QString key;
    ValueType type = ValueType::Text;
    QString defaultValue;  // as the file would have it; empty: none
    QString help;          // one line
    qint64 minimum = 0;
    qint64 maximum = 0;
    QStringList choices;
    // A further check of a value that passed its type's check (each item of
    // a List): what is wrong in a few words, or an empty text.
    std::function<QString(QStringView)> check;

    // For tables: key("port", ValueType::Port, "plain TCP", "21").range(0, 65535)
    KeySpec range(qint64 low, qint64 high) const;
    KeySpec oneOf(QStringList values) const;
    KeySpec checkedBy(std::function<QString(QStringView)> further) const;
};

KeySpec key(QString name, ValueType type, QString help, QString defaultValue = {});

struct GroupSpec {
    QString name;
    QString help;
    std::vector<KeySpec> keys;
    const KeySpec* find(QStringView key) const;
    QStringList keyNames() const;
};

class KeyTable {
public:
    KeyTable() = default;
    explicit KeyTable(std::vector<GroupSpec> groups) : groups_(std::move(groups)) {}
    void add(GroupSpec group) { groups_.push_back(std::move(group)); }

    const std::vector<GroupSpec>& groups() const { return groups_; }
    const GroupSpec* group(QStringView name) const;
    const KeySpec* find(QStringView group, QStringView key) const;
    QStringList groupNames() const;

    // What is wrong with `value` for the key, in a few words; empty when it
    // is good.
    static QString problemWith(const KeySpec& spec, QStringView value);

    // The tables as text: every group and key with its default and help, for
    // --help and the manual page.
    QString describe() const;
    // The tables as a tolvane.conf with every key commented out at its
    // default, each under its help: `heading` (comment lines) first, then an
    // empty [locked] group and every group.
    QString commentedFile(const QString& heading) const;

private:
    std::vector<GroupSpec> groups_;
};

}  // namespace tolvane::config
