// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/keyring_password.h"

#include "common/error.h"
#include "common/secret_store.h"

namespace tolvane::phone {

// When no keyring runs, the password is empty and that is no error. Any other failed read throws
// with the store's error text. The notice callback may be empty.
std::string SipPasswordFromKeyring(const std::function<void(const std::string&)>& notice) {
    const SecretResult read = readSecret(QString::fromLatin1(kSipPasswordKey));
    if (read.noKeyring) {
        if (notice) notice("no desktop keyring runs, so the account has no password");
        return {};
    }
    if (!read.ok) throw Error("cannot read the SIP password from the desktop keyring: " + read.error.toStdString());
    if (read.value.isEmpty() && notice) notice("the desktop keyring holds no SIP password for the account");
    return read.value.toStdString();
}

}  // namespace tolvane::phone
