// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/record_settings.h"

#include "common/error.h"

#include <QStringList>

namespace tolvane {

namespace {

// Every settings failure ends here: the Error quotes the key and its raw value and says the record
// is not served, so one bad key stops serving instead of falling back to a default.
[[noreturn]] void bad(const QString& key, const QString& value, const QString& why) {
    throw Error(QStringLiteral("tolvane.conf [record] %1 = \"%2\": %3; the record is not served")
                    .arg(key, value, why)
                    .toStdString());
}

// Splits on commas and trims each item; a blank value, a trailing comma or "a, ,b" (whose middle
// item trims to "") is refused, so callers never get an empty item.
QStringList items(const QString& key, const QString& value) {
    QStringList list = value.split(u',');
    for (QString& item : list) item = item.trimmed();
    if (value.trimmed().isEmpty() || list.contains(QString()))
        bad(key, value, QStringLiteral("an empty entry (leave the key out for the default)"));
    return list;
}

// toInt fails on any non-digit, so "21x" is refused; zeroAllowed lets the plain port use 0 for
// off, while other ports must be 1 to 65535.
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
    // Port 0 means TLS only: plain serving is switched off rather than bound to a random free
    // port.
    options.plain = port != 0;
    // Reset when unset, so an allow list already held by options does not survive and everyone may
    // fetch.
    if (allow)
        options.allow.emplace(*allow);
    else
        options.allow.reset();
    options.tls = tls;
}

RecordSettings parseRecordSettings(const QMap<QString, QString>& values) {
    static const QStringList known{"listen",          "allow",   "port",         "tls_port",
                                   "tls_certificate", "tls_key", "tls_client_ca"};
    // Unknown keys are refused before any value is parsed, so a misspelt key fails loudly instead
    // of being ignored.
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
        // Emplaced even before the loop so that a present allow key always yields a list; items()
        // guarantees it gets at least one network.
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

    // Any one TLS key turns TLS on, and then tls_port, tls_certificate and tls_key are all
    // required; giving only tls_certificate fails on the empty tls_port.
    const bool anyTls = values.contains("tls_port") || values.contains("tls_certificate") ||
                        values.contains("tls_key") || values.contains("tls_client_ca");
    if (anyTls) {
        for (const char* key : {"tls_port", "tls_certificate", "tls_key"})
            if (values.value(key).trimmed().isEmpty())
                bad(key, values.value(key), QStringLiteral("needed for the record over TLS"));
        RecordService::Options::Tls tls;
        tls.port = portOf("tls_port", values.value("tls_port"), false);
        // Compared with the plain port as parsed or its default, since both listeners cannot share
        // a port; port 0 never matches because tls_port is at least 1.
        if (tls.port == s.port) bad("tls_port", values.value("tls_port"), QStringLiteral("the same as port"));
        tls.certificateFile = values.value("tls_certificate").trimmed().toStdString();
        tls.keyFile = values.value("tls_key").trimmed().toStdString();
        tls.clientCaFile = values.value("tls_client_ca").trimmed().toStdString();
        // A present but blank tls_client_ca is refused rather than read as no client certificates,
        // keeping the rule that omitting a key selects the default.
        if (values.contains("tls_client_ca") && tls.clientCaFile.empty())
            bad("tls_client_ca", values.value("tls_client_ca"),
                QStringLiteral("empty (leave the key out for no client certificates)"));
        s.tls = tls;
    }
    return s;
}

config::GroupSpec recordKeys() {
    using config::key;
    using config::ValueType;
    // The checkers return an empty QString for a valid item and the reason otherwise, matching the
    // messages parseRecordSettings gives.
    const auto address = [](QStringView item) {
        return parseIpAddress(item.toString().toStdString()) ? QString()
                                                             : QStringLiteral("not an IPv4 or IPv6 address");
    };
    const auto network = [](QStringView item) {
        return parseIpNetwork(item.toString().toStdString())
                   ? QString()
                   : QStringLiteral("not an address or a network ADDRESS/PREFIX (with no host bits set)");
    };
    return {QStringLiteral("record"),
            QStringLiteral("the patient record served on TCP"),
            {key("listen", ValueType::List, "addresses to serve on (default: every one)").checkedBy(address),
             key("allow", ValueType::List, "who may fetch: addresses and ADDRESS/PREFIX networks (default: everyone)")
                 .checkedBy(network),
             key("port", ValueType::Port, "plain TCP port; 0 turns it off", "21").range(0, 65535),
             key("tls_port", ValueType::Port, "the record over TLS on this port as well").range(1, 65535),
             key("tls_certificate", ValueType::Path, "the server's certificate chain (PEM)"),
             key("tls_key", ValueType::Path, "its private key (PEM)"),
             key("tls_client_ca", ValueType::Path, "clients need a certificate signed by this CA (PEM)")}};
}

RecordSettings recordSettingsFrom(const config::Configuration& configuration) {
    const QString group = QStringLiteral("record");
    // The configuration's own problems for the group are reported first, one per line; only then
    // are the set keys handed to parseRecordSettings, which adds the cross-key rules such as
    // tls_port differing from port.
    if (!configuration.usable(group))
        throw Error((configuration.problemsOf(group).join(u'\n') + QStringLiteral("\nThe record is not served."))
                        .toStdString());
    QMap<QString, QString> values;
    for (const config::KeySpec& k : recordKeys().keys)
        if (configuration.isSet(group, k.key)) values.insert(k.key, configuration.text(group, k.key));
    return parseRecordSettings(values);
}

// Meant for when no allow list is set, naming the port that is open to all.
QString everyoneWarning(std::uint16_t port) {
    return QStringLiteral("serving the patient record to every host that can reach port %1; see allow in tolvane.conf")
        .arg(port);
}

}  // namespace tolvane
