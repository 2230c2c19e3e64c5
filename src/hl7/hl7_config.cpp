// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/hl7_config.h"

#include "common/error.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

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
    return config;
}

}  // namespace tolvane::hl7
