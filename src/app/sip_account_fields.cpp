// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/sip_account_fields.h"

#include "tools/skype-standin/sip_account.h"

#include <QCoreApplication>
#include <QStringList>

namespace tolvane {

namespace {

// A value the line's form cannot carry: quotes end a quoted value, and a
// line break ends the line.
bool carriable(const QString& value) {
    // Every character is checked: a double quote, any control character below 0x20 (line breaks
    // and tabs among them) or DEL makes the value unfit. An empty value passes.
    for (const QChar c : value)
        if (c == u'"' || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

// Builds one ";name=value" parameter. The value is quoted only when it holds a semicolon, a space
// or '>', and it is never escaped, so it must have passed carriable(). Example: auth_user with "a
// b" gives ;auth_user="a b".
QString parameter(const QString& name, const QString& value) {
    const bool quote = value.contains(u';') || value.contains(u' ') || value.contains(u'>');
    return QStringLiteral(";%1=%2").arg(name, quote ? u'"' + value + u'"' : value);
}

// The inverse of the parsed encryption: None gives an empty word, so composeAccountFile() then
// writes no mediaenc.
QString mediaWord(phone::SipMediaEncryption e) {
    switch (e) {
        case phone::SipMediaEncryption::None:
            return {};
        case phone::SipMediaEncryption::Srtp:
            return QStringLiteral("srtp");
        case phone::SipMediaEncryption::SrtpMandatory:
            return QStringLiteral("srtp-mand");
        case phone::SipMediaEncryption::DtlsSrtp:
            return QStringLiteral("dtls_srtp");
    }
    return {};
}

}  // namespace

// With no account line the result has empty fields, no password and no error, so a missing file
// reads like an empty one. A line that does not parse yields only the parser's error text.
ReadAccount readAccountFile(const QByteArray& content) {
    ReadAccount read;
    const auto line = phone::AccountLineFromFile(content.toStdString());
    if (!line) return read;
    const auto parsed = phone::ParseSipAccountLine(*line);
    if (!parsed.account) {
        read.error = QString::fromStdString(parsed.error);
        return read;
    }
    const phone::SipAccount& a = *parsed.account;
    read.fields.address = QString::fromStdString(a.address);
    read.fields.authUser = QString::fromStdString(a.authUser);
    read.fields.proxy = QString::fromStdString(a.outbound);
    if (a.transport) read.fields.transport = QString::fromLatin1(phone::TransportName(*a.transport));
    read.fields.mediaEncryption = mediaWord(a.mediaEncryption);
    read.fields.registerSeconds = a.registerSeconds;
    // The password is returned so that writing the account again can keep it.
    read.hasPassword = !a.password.empty();
    read.password = QString::fromStdString(a.password);
    return read;
}

// Carriability comes first, so it applies to every field. An empty value is then accepted, and
// fields not named below, such as auth_user, get no further check.
QString accountFieldProblem(const QString& field, const QString& value) {
    if (!carriable(value)) return QCoreApplication::translate("tolvane::SettingsForm", "no quotes or line breaks");
    if (value.isEmpty()) return {};
    if (field == u"address") {
        // The address is wrapped in angle brackets and parsed as a whole account line, so its
        // error is the parser's own.
        const auto parsed = phone::ParseSipAccountLine(QStringLiteral("<%1>").arg(value).toStdString());
        return parsed.account ? QString() : QString::fromStdString(parsed.error);
    }
    if (field == u"proxy")
        return value.startsWith(QStringLiteral("sip:"), Qt::CaseInsensitive) ||
                       value.startsWith(QStringLiteral("sips:"), Qt::CaseInsensitive)
                   ? QString()
                   : QCoreApplication::translate("tolvane::SettingsForm",
                                                 "a SIP address, such as sip:edge.example.org;transport=tls");
    // Transport and mediaenc words compare case-sensitively: "UDP" is refused.
    if (field == u"transport")
        return QStringList{"udp", "tcp", "tls"}.contains(value)
                   ? QString()
                   : QCoreApplication::translate("tolvane::SettingsForm", "udp, tcp or tls");
    if (field == u"mediaenc")
        return QStringList{"srtp", "srtp-mand", "dtls_srtp"}.contains(value)
                   ? QString()
                   : QCoreApplication::translate("tolvane::SettingsForm", "srtp, srtp-mand or dtls_srtp");
    return {};
}

// Parameters follow the address in a fixed order, and empty ones are left out. The proxy is always
// quoted, because it may carry its own ;transport=... parameter.
QByteArray composeAccountFile(const SipAccountFields& f, const QString& password) {
    QString line = u'<' + f.address + u'>';
    if (!f.authUser.isEmpty()) line += parameter(QStringLiteral("auth_user"), f.authUser);
    if (!f.transport.isEmpty()) line += parameter(QStringLiteral("transport"), f.transport);
    if (!f.proxy.isEmpty()) line += QStringLiteral(";outbound=\"%1\"").arg(f.proxy);
    if (!f.mediaEncryption.isEmpty()) line += parameter(QStringLiteral("mediaenc"), f.mediaEncryption);
    if (f.registerSeconds) line += parameter(QStringLiteral("regint"), QString::number(*f.registerSeconds));
    if (!password.isEmpty()) line += parameter(QStringLiteral("auth_pass"), password);
    return (QStringLiteral("# The phone's SIP account, written by Tolvane's Settings page.\n") + line + u'\n').toUtf8();
}

}  // namespace tolvane
