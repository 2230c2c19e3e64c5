// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/hl7_config.h"

#include "common/error.h"
#include "hl7/code_tables.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>

namespace tolvane::hl7 {

namespace {
// Qt's INI form reads an unquoted value with commas as a list ("Chen, Mei"
// as two items); such a value is taken back as the text it was.
QString text(const QSettings& settings, const char* key) {
    const QVariant v = settings.value(QLatin1String(key));
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
    return v.toString();
}
}  // namespace

ReceiverAddress parseReceiverAddress(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^\\s:\\[\\]/]+)):([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    const int port = m.hasMatch() ? m.captured(3).toInt() : 0;
    if (port < 1 || port > 65535)
        throw Error(("HL7 receiver \"" + text + "\" is not HOST:PORT (IPv6 as [ADDRESS]:PORT)").toStdString());
    return {m.hasCaptured(1) ? m.captured(1) : m.captured(2), std::uint16_t(port)};
}

QString defaultConfigPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))  // XDG: relative paths are ignored
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/tolvane/tolvane.conf"));
}

Hl7Config loadHl7Config(const QString& path) {
    Hl7Config config;
    if (!QFileInfo::exists(path)) return config;
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) throw Error(("Cannot read the configuration " + path).toStdString());
    settings.beginGroup(QStringLiteral("hl7"));
    const QString receiver = text(settings, "receiver").trimmed();
    if (!receiver.isEmpty()) config.receiver = parseReceiverAddress(receiver);
    config.parties.sendingFacility = text(settings, "sending_facility");
    config.parties.receivingApplication = text(settings, "receiving_application");
    config.parties.receivingFacility = text(settings, "receiving_facility");
    config.parties.providerId = text(settings, "referring_provider_id");
    config.parties.providerName = text(settings, "referring_provider_name");
    config.parties.patientIdAuthority = text(settings, "patient_id_authority").trimmed();
    config.parties.station = text(settings, "station").trimmed();
    if (config.parties.station.isEmpty())
        config.parties.station = QSysInfo::machineHostName().section(u'.', 0, 0);  // checked below
    // The codes as an engine checks them, each refused here rather than
    // sent; the key and the value are in the message.
    try {
        config.parties.priority = parsePriority(text(settings, "priority"));
        config.parties.patientIdType = parseIdType(text(settings, "patient_id_type"));
        const QString charset = text(settings, "charset");
        if (!charset.trimmed().isEmpty()) config.parties.charset = parseCharset(charset);
        // Given but empty is not valued (original mode); not given is the default.
        if (settings.contains(QStringLiteral("accept_acks")))
            config.parties.acks.accept = parseAcceptAcks(text(settings, "accept_acks"));
        if (settings.contains(QStringLiteral("application_acks")))
            config.parties.acks.application = parseApplicationAcks(text(settings, "application_acks"));
        checkAckModes(config.parties.acks);
        checkReferralParties(config.parties);
    } catch (const Error& e) {
        throw Error(QStringLiteral("[hl7] %1 (in %2)").arg(QString::fromUtf8(e.what()), path).toStdString());
    }

    const auto bad = [&](const char* key, const QString& value, const char* form) {
        return Error(QStringLiteral("[hl7] %1 = \"%2\" in %3 is not %4")
                         .arg(QLatin1String(key), value, path, QLatin1String(form))
                         .toStdString());
    };
    const QString timeout = text(settings, "ack_timeout").trimmed();
    if (!timeout.isEmpty()) {
        bool ok = false;
        const int seconds = timeout.toInt(&ok);
        if (!ok || seconds < 1 || seconds > 3600)
            throw bad("ack_timeout", timeout, "a number of seconds from 1 to 3600");
        config.ackTimeout = std::chrono::seconds(seconds);
    }
    const QString tls = text(settings, "tls").trimmed().toLower();
    if (tls == u"true" || tls == u"yes" || tls == u"1")
        config.tls.enabled = true;
    else if (!tls.isEmpty() && tls != u"false" && tls != u"no" && tls != u"0")
        throw bad("tls", tls, "true or false");
    config.tls.caFile = text(settings, "ca_file").trimmed();
    config.tls.clientCertificate = text(settings, "client_certificate").trimmed();
    config.tls.clientKey = text(settings, "client_key").trimmed();
    return config;
}

}  // namespace tolvane::hl7
