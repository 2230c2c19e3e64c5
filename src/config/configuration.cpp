// SPDX-License-Identifier: GPL-3.0-or-later

#include "config/configuration.h"

#include "config/config_paths.h"

#include <set>

namespace tolvane::config {

namespace {

const QString lockedGroup = QStringLiteral("locked");

QString nearestGroup(const KeyTable& table, const QString& name) {
    for (const QString& g : table.groupNames())
        if (g.compare(name, Qt::CaseInsensitive) == 0) return g;
    return nearest(name, table.groupNames());
}

QString unknownKeyMessage(const KeyTable& table, const Entry& e) {
    QString message = QStringLiteral("unknown key \"%1\" in [%2]").arg(e.key, e.group);
    const QString near = nearest(e.key, table.group(e.group)->keyNames());
    if (!near.isEmpty()) return message + QStringLiteral(" (did you mean \"%1\"?)").arg(near);
    for (const GroupSpec& g : table.groups())
        if (g.find(e.key)) return message + QStringLiteral(" (\"%1\" belongs in [%2])").arg(e.key, g.name);
    return message;
}

}  // namespace

Configuration::Configuration(KeyTable table) : table_(std::move(table)) {}

Configuration Configuration::load(const KeyTable& table, const QString& systemPath, const QString& userPath) {
    return fromFiles(table, ConfigFile::read(systemPath), ConfigFile::read(userPath));
}

Configuration Configuration::fromFiles(const KeyTable& table, const ConfigFile& system, const ConfigFile& user) {
    Configuration c(table);
    c.takeLocks(system);
    c.take(system, Origin::System);
    c.take(user, Origin::User);
    return c;
}

void Configuration::takeLocks(const ConfigFile& system) {
    const Entry* keys = system.find(lockedGroup, QStringLiteral("keys"));
    if (!keys) return;
    const auto items = parseList(keys->value);
    if (!items) {
        add({system.path(), keys->line, {}, keys->key, QStringLiteral("[locked] keys: a list with an empty item")});
        return;
    }
    for (const QString& item : *items) {
        const qsizetype dot = item.indexOf(u'.');
        const QString group = item.left(dot), key = item.mid(dot + 1);
        if (dot < 0 || !table_.find(group, key)) {
            // The administrator meant to lock something: refuse rather than guess.
            add({system.path(),
                 keys->line,
                 {},
                 keys->key,
                 QStringLiteral("[locked] keys: \"%1\" is not GROUP.KEY of a known key").arg(item)});
            continue;
        }
        locked_.insert({group, key});
    }
}

void Configuration::take(const ConfigFile& file, Origin origin) {
    problems_.insert(problems_.end(), file.problems().begin(), file.problems().end());
    std::set<QString> unknownGroups;
    for (const auto& [name, line] : file.groupHeaders()) {
        if (name == lockedGroup || table_.group(name)) continue;
        unknownGroups.insert(name);
        const QString near = nearestGroup(table_, name);
        add({file.path(),
             line,
             near,
             {},
             near.isEmpty() ? QStringLiteral("unknown group [%1]").arg(name)
                            : QStringLiteral("unknown group [%1] (did you mean [%2]?)").arg(name, near)});
    }
    for (const Entry& e : file.entries()) {
        if (unknownGroups.count(e.group)) continue;
        if (e.group == lockedGroup) {
            if (origin == Origin::User)
                add({file.path(),
                     e.line,
                     {},
                     e.key,
                     QStringLiteral("[locked] is for the administrator's file %1 only").arg(systemConfigPath())});
            else if (e.key != u"keys")
                add({file.path(), e.line, {}, e.key, QStringLiteral("unknown key \"%1\" in [locked]").arg(e.key)});
            continue;
        }
        const KeySpec* spec = table_.find(e.group, e.key);
        if (!spec) {
            add({file.path(), e.line, e.group, e.key, unknownKeyMessage(table_, e)});
            continue;
        }
        const QString problem = KeyTable::problemWith(*spec, e.value);
        if (!problem.isEmpty()) {
            add({file.path(), e.line, e.group, e.key,
                 QStringLiteral("[%1] %2 = \"%3\": %4").arg(e.group, e.key, e.value, problem)});
            continue;
        }
        if (origin == Origin::User && locked_.count({e.group, e.key})) {
            Problem p{
                file.path(), e.line, e.group, e.key,
                QStringLiteral("[%1] %2 is locked by the administrator; this value is not used").arg(e.group, e.key)};
            p.blocks = false;
            add(p);
            continue;
        }
        values_[{e.group, e.key}] = Value{e.value, origin, file.path(), e.line};
    }
}

bool Configuration::usable(const QString& group) const {
    for (const Problem& p : problems_)
        if (p.blocks && (p.group.isEmpty() || p.group == group)) return false;
    return true;
}

QStringList Configuration::problemsOf(const QString& group) const {
    QStringList texts;
    for (const Problem& p : problems_)
        if (p.blocks && (p.group.isEmpty() || p.group == group)) texts << p.text();
    return texts;
}

const KeySpec& Configuration::spec(const QString& group, const QString& key) const {
    const KeySpec* s = table_.find(group, key);
    if (!s) throw Error(QStringLiteral("no key [%1] %2 is declared").arg(group, key).toStdString());
    return *s;
}

Value Configuration::value(const QString& group, const QString& key) const {
    const KeySpec& s = spec(group, key);
    const auto it = values_.find({group, key});
    return it != values_.end() ? it->second : Value{s.defaultValue, Origin::Default, {}, 0};
}

bool Configuration::isSet(const QString& group, const QString& key) const {
    spec(group, key);
    return values_.count({group, key}) > 0;
}

bool Configuration::isLocked(const QString& group, const QString& key) const { return locked_.count({group, key}) > 0; }

QString Configuration::text(const QString& group, const QString& key) const { return value(group, key).text; }

bool Configuration::flag(const QString& group, const QString& key) const {
    return parseBool(text(group, key)).value_or(false);
}

qint64 Configuration::number(const QString& group, const QString& key) const { return text(group, key).toLongLong(); }

std::chrono::milliseconds Configuration::duration(const QString& group, const QString& key) const {
    return parseDuration(text(group, key)).value_or(std::chrono::milliseconds(0));
}

std::optional<HostPort> Configuration::hostPort(const QString& group, const QString& key) const {
    return parseHostPort(text(group, key));
}

QStringList Configuration::list(const QString& group, const QString& key) const {
    return parseList(text(group, key)).value_or(QStringList());
}

Error Configuration::errorAt(const QString& group, const QString& key, const QString& message) const {
    const Value v = value(group, key);
    const QString where = v.line > 0 ? QStringLiteral("%1:%2: ").arg(v.file).arg(v.line) : QString();
    return Error((where + QStringLiteral("[%1] %2: %3").arg(group, key, message)).toStdString());
}

}  // namespace tolvane::config
