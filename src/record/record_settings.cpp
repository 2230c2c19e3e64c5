// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/record_settings.h"

#include "common/error.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace tolvane {

namespace {

[[noreturn]] void bad(const QString& key, const QString& value, const QString& why) {
    throw Error(QStringLiteral("tolvane.conf [record] %1 = \"%2\": %3; the record is not served")
                    .arg(key, value, why)
                    .toStdString());
}

QStringList items(const QString& key, const QString& value) {
    QStringList list = value.split(u',');
    for (QString& item : list) item = item.trimmed();
    if (value.trimmed().isEmpty() || list.contains(QString()))
        bad(key, value, QStringLiteral("an empty entry (leave the key out for the default)"));
    return list;
}

std::uint16_t portOf(const QString& key, const QString& value, bool zeroAllowed) {
    bool ok = false;
    const int port = value.trimmed().toInt(&ok);
    if (!ok || port < (zeroAllowed ? 0 : 1) || port > 65535)
        bad(key, value,
            zeroAllowed ? QStringLiteral("not a port from 0 (off) to 65535")
                        : QStringLiteral("not a port from 1 to 65535"));
    return std::uint16_t(port);
}

}  // namespace

void RecordSettings::applyTo(RecordService::Options& options) const {
    options.listen = listen;
    options.plain = port != 0;
    if (allow)
        options.allow.emplace(*allow);
    else
        options.allow.reset();
    options.tls = tls;
}

RecordSettings parseRecordSettings(const QMap<QString, QString>& values) {
    static const QStringList known{"listen",          "allow",   "port",         "tls_port",
                                   "tls_certificate", "tls_key", "tls_client_ca"};
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!known.contains(it.key())) bad(it.key(), it.value(), QStringLiteral("no such key"));

    RecordSettings s;
    if (values.contains("listen")) {
        const QString v = values.value("listen");
        for (const QString& item : items("listen", v)) {
            const auto a = parseIpAddress(item.toStdString());
            if (!a) bad("listen", v, QStringLiteral("\"%1\" is not an IPv4 or IPv6 address").arg(item));
            s.listen.push_back(*a);
        }
    }
    if (values.contains("allow")) {
        const QString v = values.value("allow");
        s.allow.emplace();
        for (const QString& item : items("allow", v)) {
            const auto n = parseIpNetwork(item.toStdString());
            if (!n)
                bad("allow", v,
                    QStringLiteral("\"%1\" is not an address or a network ADDRESS/PREFIX (with no host bits set)")
                        .arg(item));
            s.allow->push_back(*n);
        }
    }
    if (values.contains("port")) s.port = portOf("port", values.value("port"), true);

    const bool anyTls = values.contains("tls_port") || values.contains("tls_certificate") ||
                        values.contains("tls_key") || values.contains("tls_client_ca");
    if (anyTls) {
        for (const char* key : {"tls_port", "tls_certificate", "tls_key"})
            if (values.value(key).trimmed().isEmpty())
                bad(key, values.value(key), QStringLiteral("needed for the record over TLS"));
        RecordService::Options::Tls tls;
        tls.port = portOf("tls_port", values.value("tls_port"), false);
        if (tls.port == s.port) bad("tls_port", values.value("tls_port"), QStringLiteral("the same as port"));
        tls.certificateFile = values.value("tls_certificate").trimmed().toStdString();
        tls.keyFile = values.value("tls_key").trimmed().toStdString();
        tls.clientCaFile = values.value("tls_client_ca").trimmed().toStdString();
        if (values.contains("tls_client_ca") && tls.clientCaFile.empty())
            bad("tls_client_ca", values.value("tls_client_ca"),
                QStringLiteral("empty (leave the key out for no client certificates)"));
        s.tls = tls;
    }
    return s;
}

RecordSettings loadRecordSettings(const QString& path) {
    if (!QFileInfo::exists(path)) return {};
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw Error(("Cannot read the configuration " + path + "; the record is not served").toStdString());
    settings.beginGroup(QStringLiteral("record"));
    QMap<QString, QString> values;
    for (const QString& key : settings.childKeys()) {
        // Qt reads an unquoted value with commas as a list.
        const QVariant v = settings.value(key);
        values.insert(
            key, v.typeId() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral(", ")) : v.toString());
    }
    return parseRecordSettings(values);
}

QString everyoneWarning(std::uint16_t port) {
    return QStringLiteral("serving the patient record to every host that can reach port %1; see allow in tolvane.conf")
        .arg(port);
}

}  // namespace tolvane
