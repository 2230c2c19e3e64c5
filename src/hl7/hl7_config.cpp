// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/hl7_config.h"

#include "common/error.h"
#include "hl7/code_tables.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace tolvane::hl7 {

namespace {
// A parser's refusal as the key table's check wants it: the reason, or
// empty when the value is good.
template <class Parse>
std::function<QString(QStringView)> problemOf(Parse parse) {
    // The parser's result is discarded, and only whether it throws matters; errors of other types
    // are not caught here.
    return [parse](QStringView value) {
        try {
            parse(value.toString());
            return QString();
        } catch (const Error& e) {
            // The reason is what() read as UTF-8, such as parsePriority's "not S, A or R (table
            // 0280), nor stat, asap or routine".
            return QString::fromUtf8(e.what());
        }
    };
}
}  // namespace

ReceiverAddress parseReceiverAddress(const QString& text) {
    // Either a bracketed address of hex digits, colons and dots, or a host with no whitespace,
    // colon, bracket or slash, then a colon and up to five digits. "[::1]:2575" gives host ::1 and
    // port 2575.
    static const QRegularExpression form(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^\\s:\\[\\]/]+)):([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    // A text that does not match gets port 0, so it ends in the same error as a port out of range.
    const int port = m.hasMatch() ? m.captured(3).toInt() : 0;
    // Five digits allow up to 99999, so 70000 passes the pattern and is refused here, as is 0.
    if (port < 1 || port > 65535)
        throw Error(("HL7 receiver \"" + text + "\" is not HOST:PORT (IPv6 as [ADDRESS]:PORT)").toStdString());
    // The brackets are not kept: an IPv6 host is stored without them.
    return {m.hasCaptured(1) ? m.captured(1) : m.captured(2), std::uint16_t(port)};
}

config::GroupSpec hl7Keys() {
    using config::key;
    using config::ValueType;
    // Each key has a name, a type, help text and, where given, a default; checkedBy runs the
    // parser on the value, so a bad code is reported against its own key.
    return {QStringLiteral("hl7"),
            QStringLiteral("referrals to the hospital over HL7 v2.4 MLLP"),
            {key("receiver", ValueType::HostPort, "the receiver's MLLP address; IPv6 as [ADDRESS]:PORT"),
             key("sending_facility", ValueType::Text, "MSH-4"), key("receiving_application", ValueType::Text, "MSH-5"),
             key("receiving_facility", ValueType::Text, "MSH-6"),
             key("referring_provider_id", ValueType::Text, "PRD-7, the referring provider's id"),
             key("referring_provider_name", ValueType::Text, "PRD-2, the referring provider's name"),
             key("priority", ValueType::Text, "RF1-2: S, A, R (table 0280), or stat, asap, routine", "S")
                 .checkedBy(problemOf(parsePriority)),
             key("patient_id_authority", ValueType::Text, "PID-3.4, who assigned the patient's ID"),
             key("patient_id_type", ValueType::Text, "PID-3.5, the identifier type (table 0203)", "MR")
                 .checkedBy(problemOf(parseIdType)),
             key("station", ValueType::Text, "RF1-6.2, at most 9 bytes (default: the host's name to its first dot)"),
             key("charset", ValueType::Text, "MSH-18: UNICODE UTF-8, UNICODE, BIG-5, ASCII or 8859/1", "UNICODE UTF-8")
                 .checkedBy(problemOf(parseCharset)),
             key("accept_acks", ValueType::Text, "MSH-15: AL or NE; both this and the next empty: original mode", "AL")
                 .checkedBy(problemOf(parseAcceptAcks)),
             key("application_acks", ValueType::Text, "MSH-16: AL, NE or ER", "NE")
                 .checkedBy(problemOf(parseApplicationAcks)),
             key("ack_timeout", ValueType::Duration, "wait for the ACK from the connection", "30s").range(1, 3600),
             key("tls", ValueType::Bool, "MLLP inside TLS; the receiver's certificate must verify", "false"),
             key("ca_file", ValueType::Path, "the CAs (PEM) that may sign it (default: the system's)"),
             key("client_certificate", ValueType::Path, "our certificate (PEM), when the receiver asks for one"),
             key("client_key", ValueType::Path, "its private key (PEM)")}};
}

Hl7Config hl7ConfigFrom(const config::Configuration& c) {
    const QString g = QStringLiteral("hl7");
    // Throws before anything is read when the group is unusable, with this text added to the
    // error.
    c.requireUsable(g, QStringLiteral("No referral is sent."));
    Hl7Config config;
    // An absent receiver leaves the optional empty, and the header says nothing is sent then.
    if (const auto r = c.hostPort(g, "receiver")) config.receiver = ReceiverAddress{r->host, r->port};
    config.parties.sendingFacility = c.text(g, "sending_facility");
    config.parties.receivingApplication = c.text(g, "receiving_application");
    config.parties.receivingFacility = c.text(g, "receiving_facility");
    config.parties.providerId = c.text(g, "referring_provider_id");
    config.parties.providerName = c.text(g, "referring_provider_name");
    // The key table has checked each code; what is left are the keys that
    // must fit together, and the texts that must fit their fields.
    config.parties.priority = parsePriority(c.text(g, "priority"));
    config.parties.patientIdAuthority = c.text(g, "patient_id_authority");
    config.parties.patientIdType = parseIdType(c.text(g, "patient_id_type"));
    config.parties.station = c.text(g, "station");
    // With no station given, the part of the host name before its first dot is used; a name
    // without dots is kept whole.
    if (config.parties.station.isEmpty()) config.parties.station = QSysInfo::machineHostName().section(u'.', 0, 0);
    config.parties.charset = parseCharset(c.text(g, "charset"));
    // Given but empty is not valued (original mode); not given is the default.
    config.parties.acks = {parseAcceptAcks(c.text(g, "accept_acks")),
                           parseApplicationAcks(c.text(g, "application_acks"))};
    // A conflict between the two ack modes is reported against accept_acks, and is checked before
    // the parties.
    if (const QString why = ackModesProblem(config.parties.acks); !why.isEmpty())
        throw c.errorAt(g, QStringLiteral("accept_acks"), why + QStringLiteral(". No referral is sent."));
    // partiesProblem names the key at fault, so the error points at that key.
    if (const std::optional<PartyProblem> p = partiesProblem(config.parties))
        throw c.errorAt(g, p->key, p->why + QStringLiteral(". No referral is sent."));
    // Truncated to whole seconds, so 1500 milliseconds becomes 1 second.
    config.ackTimeout = std::chrono::duration_cast<std::chrono::seconds>(c.duration(g, "ack_timeout"));
    config.tls.enabled = c.flag(g, "tls");
    // The paths are stored as given; their files are read only by clientTlsConfiguration.
    config.tls.caFile = c.text(g, "ca_file");
    config.tls.clientCertificate = c.text(g, "client_certificate");
    config.tls.clientKey = c.text(g, "client_key");
    return config;
}

}  // namespace tolvane::hl7
