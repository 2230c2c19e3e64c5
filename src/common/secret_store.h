// SPDX-License-Identifier: GPL-3.0-or-later
// Secrets in the desktop keyring through QtKeychain: the Secret Service
// (GNOME Keyring, KeePassXC, ...) through libsecret, or KWallet on KDE. The
// phone reads the SIP password under the same service and key. Nothing
// falls back to a file in the clear: where no keyring answers, the caller
// is told so and the operator decides.
#pragma once

#include <QString>

namespace tolvane {

// The service and key the SIP password is stored under.
inline constexpr char kSecretService[] = "org.tolvane.Tolvane";
inline constexpr char kSipPasswordKey[] = "sip-password";

struct SecretResult {
    bool ok = false;
    QString value;           // read: the secret, empty when none is stored
    bool noKeyring = false;  // no keyring service answered
    QString error;           // what went wrong, for the operator
};

// Each call waits for the keyring (it may ask the user to unlock it) while
// Qt's events go on.
SecretResult readSecret(const QString& key);
SecretResult writeSecret(const QString& key, const QString& value);
SecretResult removeSecret(const QString& key);

}  // namespace tolvane
