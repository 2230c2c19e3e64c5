// SPDX-License-Identifier: GPL-3.0-or-later
// The phone's account line as the Settings page shows it: SIP address,
// authentication user, proxy, transport and media encryption, read from and
// written to the account file that skype-standin --sip-account-file reads
// (tools/skype-standin/sip_account.h has its form). The password is not
// among the fields: it lives in the keyring (secret_store.h), and goes on
// the line only where the operator chooses the file for it.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane {

struct SipAccountFields {
    QString address;          // sip:alice@pbx.example.org
    QString authUser;         // empty: the address's user
    QString proxy;            // outbound proxy, sip:edge.example.org;transport=tls
    QString transport;        // empty, udp, tcp or tls
    QString mediaEncryption;  // empty, srtp, srtp-mand or dtls_srtp
    std::optional<int> registerSeconds;
    bool operator==(const SipAccountFields&) const = default;
};

struct ReadAccount {
    SipAccountFields fields;
    bool hasPassword = false;  // auth_pass on the line
    QString password;          // its value, kept when the account is written again
    QString error;             // the line cannot be read; fields are empty
};

// The account file's first account line; empty fields for no file or no line.
ReadAccount readAccountFile(const QByteArray& content);

// What is wrong with one field's text, in a few words; empty when good.
// `field` is "address", "auth_user", "proxy", "transport" or "mediaenc".
QString accountFieldProblem(const QString& field, const QString& value);

// The file: a comment line, then the account line; with `password`, its
// auth_pass. Fields must have passed accountFieldProblem().
QByteArray composeAccountFile(const SipAccountFields& fields, const QString& password = {});

}  // namespace tolvane
