// SPDX-License-Identifier: GPL-3.0-or-later

#include "config/key_table.h"

#include "config/config_values.h"

#include <QDir>

namespace tolvane::config {

KeySpec key(QString name, ValueType type, QString help, QString defaultValue) {
    KeySpec spec;
    spec.key = std::move(name);
    spec.type = type;
    spec.help = std::move(help);
    spec.defaultValue = std::move(defaultValue);
    return spec;
}

KeySpec KeySpec::range(qint64 low, qint64 high) const {
    KeySpec spec = *this;
    spec.minimum = low;
    spec.maximum = high;
    return spec;
}

KeySpec KeySpec::oneOf(QStringList values) const {
    KeySpec spec = *this;
    spec.choices = std::move(values);
    return spec;
}

KeySpec KeySpec::checkedBy(std::function<QString(QStringView)> further) const {
    KeySpec spec = *this;
    spec.check = std::move(further);
    return spec;
}

const KeySpec* GroupSpec::find(QStringView key) const {
    for (const KeySpec& k : keys)
        if (k.key == key) return &k;
    return nullptr;
}

QStringList GroupSpec::keyNames() const {
    QStringList names;
    for (const KeySpec& k : keys) names << k.key;
    return names;
}

const GroupSpec* KeyTable::group(QStringView name) const {
    for (const GroupSpec& g : groups_)
        if (g.name == name) return &g;
    return nullptr;
}

const KeySpec* KeyTable::find(QStringView group, QStringView key) const {
    const GroupSpec* g = this->group(group);
    return g ? g->find(key) : nullptr;
}

QStringList KeyTable::groupNames() const {
    QStringList names;
    for (const GroupSpec& g : groups_) names << g.name;
    return names;
}

namespace {

QString typeProblem(const KeySpec& spec, QStringView value) {
    switch (spec.type) {
        case ValueType::Text:
            return {};
        case ValueType::Bool:
            return parseBool(value) ? QString() : QStringLiteral("not true or false (also yes/no, on/off, 1/0)");
        case ValueType::Integer: {
            bool ok = false;
            const qint64 n = value.toString().toLongLong(&ok);
            if (ok && n >= spec.minimum && n <= spec.maximum) return {};
            return QStringLiteral("not a whole number from %1 to %2").arg(spec.minimum).arg(spec.maximum);
        }
        case ValueType::Duration: {
            const auto d = parseDuration(value);
            if (d && *d >= std::chrono::seconds(spec.minimum) && *d <= std::chrono::seconds(spec.maximum)) return {};
            return QStringLiteral("not a duration from %1 s to %2 s (such as 30s or 2min)")
                .arg(spec.minimum)
                .arg(spec.maximum);
        }
        case ValueType::Port: {
            bool ok = false;
            const int n = value.toString().toInt(&ok);
            if (ok && n >= (spec.minimum == 0 ? 0 : 1) && n <= 65535) return {};
            return spec.minimum == 0 ? QStringLiteral("not a port from 0 (off) to 65535")
                                     : QStringLiteral("not a port from 1 to 65535");
        }
        case ValueType::HostPort:
            return parseHostPort(value) ? QString() : QStringLiteral("not HOST:PORT (IPv6 as [ADDRESS]:PORT)");
        case ValueType::Path:
            return QDir::isAbsolutePath(value.toString()) ? QString() : QStringLiteral("not an absolute path");
        case ValueType::Choice:
            return spec.choices.contains(value.toString())
                       ? QString()
                       : QStringLiteral("not one of %1").arg(spec.choices.join(QStringLiteral(", ")));
        case ValueType::List:
            return parseList(value) ? QString() : QStringLiteral("a list with an empty item");
    }
    return QStringLiteral("of an unknown type");
}

}  // namespace

QString KeyTable::problemWith(const KeySpec& spec, QStringView value) {
    // A line break would end the key's line and start another in the file.
    if (value.contains(u'\n') || value.contains(u'\r')) return QStringLiteral("more than one line");
    const QString typeError = typeProblem(spec, value);
    if (!typeError.isEmpty() || !spec.check) return typeError;
    if (spec.type != ValueType::List) return spec.check(value);
    const QStringList items = parseList(value).value_or(QStringList());
    for (const QString& item : items) {
        const QString error = spec.check(item);
        if (!error.isEmpty()) return QStringLiteral("\"%1\": %2").arg(item, error);
    }
    return {};
}

QString KeyTable::describe() const {
    QString text;
    for (const GroupSpec& g : groups_) {
        text += QStringLiteral("[%1]  %2\n").arg(g.name, g.help);
        for (const KeySpec& k : g.keys) {
            QString line = QStringLiteral("  %1").arg(k.key);
            if (!k.defaultValue.isEmpty()) line += QStringLiteral(" = %1").arg(k.defaultValue);
            text += line.leftJustified(38) + QLatin1Char(' ') + k.help + QLatin1Char('\n');
        }
    }
    return text;
}

QString KeyTable::commentedFile(const QString& heading) const {
    QString text = heading;
    text += QStringLiteral("\n# Keys the operator's file may not override, as GROUP.KEY:\n[locked]\n#keys =\n");
    for (const GroupSpec& g : groups_) {
        text += QStringLiteral("\n# %1\n[%2]\n").arg(g.help, g.name);
        for (const KeySpec& k : g.keys) {
            text += QStringLiteral("# %1\n#%2 =").arg(k.help, k.key);
            if (!k.defaultValue.isEmpty()) text += QLatin1Char(' ') + k.defaultValue;
            text += QLatin1Char('\n');
        }
    }
    return text;
}

}  // namespace tolvane::config
