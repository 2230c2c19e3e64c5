// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/hl7_config.h"

#include "common/error.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace tolvane::hl7 {

ReceiverAddress parseReceiverAddress(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^\\s:\\[\\]/]+)):([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    const int port = m.hasMatch() ? m.captured(3).toInt() : 0;
    if (port < 1 || port > 65535)
        throw Error(("HL7 receiver \"" + text + "\" is not HOST:PORT (IPv6 as [ADDRESS]:PORT)").toStdString());
    return {m.hasCaptured(1) ? m.captured(1) : m.captured(2), std::uint16_t(port)};
}

config::GroupSpec hl7Keys() {
    using config::key;
    using config::ValueType;
    return {QStringLiteral("hl7"),
            QStringLiteral("referrals to the hospital over HL7 v2.4 MLLP"),
            {key("receiver", ValueType::HostPort, "the receiver's MLLP address; IPv6 as [ADDRESS]:PORT"),
             key("sending_facility", ValueType::Text, "MSH-4"), key("receiving_application", ValueType::Text, "MSH-5"),
             key("receiving_facility", ValueType::Text, "MSH-6"),
             key("referring_provider_id", ValueType::Text, "PRD-7, the referring provider's id"),
             key("referring_provider_name", ValueType::Text, "PRD-2, the referring provider's name"),
             key("priority", ValueType::Text, "RF1-2 (table 0280)", "S"),
             key("patient_id_authority", ValueType::Text, "PID-3.4, who assigned the patient's ID"),
             key("patient_id_type", ValueType::Text, "PID-3.5, the identifier type", "MR"),
             key("station", ValueType::Text, "RF1-6.2 (default: the host's name)"),
             key("ack_timeout", ValueType::Duration, "wait for the ACK from the connection", "30s").range(1, 3600),
             key("tls", ValueType::Bool, "MLLP inside TLS; the receiver's certificate must verify", "false"),
             key("ca_file", ValueType::Path, "the CAs (PEM) that may sign it (default: the system's)"),
             key("client_certificate", ValueType::Path, "our certificate (PEM), when the receiver asks for one"),
             key("client_key", ValueType::Path, "its private key (PEM)")}};
}

Hl7Config hl7ConfigFrom(const config::Configuration& c) {
    const QString g = QStringLiteral("hl7");
    c.requireUsable(g, QStringLiteral("No referral is sent."));
    Hl7Config config;
    if (const auto r = c.hostPort(g, "receiver")) config.receiver = ReceiverAddress{r->host, r->port};
    config.parties.sendingFacility = c.text(g, "sending_facility");
    config.parties.receivingApplication = c.text(g, "receiving_application");
    config.parties.receivingFacility = c.text(g, "receiving_facility");
    config.parties.providerId = c.text(g, "referring_provider_id");
    config.parties.providerName = c.text(g, "referring_provider_name");
    // Unset keys stay empty: the message builder has their defaults.
    const auto setText = [&](const char* k) { return c.isSet(g, k) ? c.text(g, k) : QString(); };
    config.parties.priority = setText("priority");
    config.parties.patientIdAuthority = c.text(g, "patient_id_authority");
    config.parties.patientIdType = setText("patient_id_type");
    config.parties.station = c.text(g, "station");
    if (config.parties.station.isEmpty()) config.parties.station = QSysInfo::machineHostName();
    config.ackTimeout = std::chrono::duration_cast<std::chrono::seconds>(c.duration(g, "ack_timeout"));
    config.tls.enabled = c.flag(g, "tls");
    config.tls.caFile = c.text(g, "ca_file");
    config.tls.clientCertificate = c.text(g, "client_certificate");
    config.tls.clientKey = c.text(g, "client_key");
    return config;
}

}  // namespace tolvane::hl7
