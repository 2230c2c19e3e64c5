// SPDX-License-Identifier: GPL-3.0-or-later
// The program's configuration: the administrator's file, then the operator's
// file key by key, checked against the parts' key tables. Nothing that is
// not understood is ignored: an unknown group or key, a key outside a group
// or given twice, a bad value, a file that exists but cannot be read, and an
// override of a key the administrator locked are all problems, each naming
// FILE:LINE, the group and the key. A missing file means the defaults.
//
// The administrator locks keys in the system file:
//
//   [locked]
//   keys = record.allow, record.listen, hl7.tls
#pragma once

#include "common/error.h"
#include "config/config_file.h"
#include "config/config_values.h"
#include "config/key_table.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tolvane::config {

enum class Origin { Default, System, User };

struct Value {
    QString text;
    Origin origin = Origin::Default;
    QString file;
    int line = 0;
};

class Configuration {
public:
    // Every key at its default.
    explicit Configuration(KeyTable table = {});

    static Configuration load(const KeyTable& table, const QString& systemPath, const QString& userPath);
    static Configuration fromFiles(const KeyTable& table, const ConfigFile& system, const ConfigFile& user);

    const KeyTable& table() const { return table_; }
    const std::vector<Problem>& problems() const { return problems_; }
    // Whether the group may be used: no problem of the files governs it.
    bool usable(const QString& group) const;
    // The problems that leave the group unusable, as text.
    QStringList problemsOf(const QString& group) const;

    // The value in force: the operator's, else the administrator's, else the
    // table's default. Asking for a key no table declares is a programming
    // error and throws tolvane::Error.
    Value value(const QString& group, const QString& key) const;
    bool isSet(const QString& group, const QString& key) const;
    bool isLocked(const QString& group, const QString& key) const;
    QString text(const QString& group, const QString& key) const;
    bool flag(const QString& group, const QString& key) const;
    qint64 number(const QString& group, const QString& key) const;
    std::chrono::milliseconds duration(const QString& group, const QString& key) const;
    std::optional<HostPort> hostPort(const QString& group, const QString& key) const;  // nullopt when empty
    QStringList list(const QString& group, const QString& key) const;                  // empty when unset

    // An error about a key's value found by the part that reads it (two keys
    // that do not fit together, say), worded as the reader's own.
    Error errorAt(const QString& group, const QString& key, const QString& message) const;

private:
    const KeySpec& spec(const QString& group, const QString& key) const;
    void take(const ConfigFile& file, Origin origin);
    void takeLocks(const ConfigFile& system);
    void add(Problem problem) { problems_.push_back(std::move(problem)); }

    KeyTable table_;
    std::map<std::pair<QString, QString>, Value> values_;
    std::set<std::pair<QString, QString>> locked_;
    std::vector<Problem> problems_;
};

}  // namespace tolvane::config
