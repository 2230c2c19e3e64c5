// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The account's password from the desktop keyring, where Tolvane's Settings
// page keeps it (common/secret_store.h): the phone asks the Secret Service
// itself, so the password crosses no command line, environment or file.

#include <functional>
#include <string>

namespace tolvane::phone {

// The stored password; empty, with a notice, when the keyring holds none or
// no keyring runs (the account then registers without one, and a provider
// that wants one refuses it). Throws tolvane::Error when the keyring
// answers with a refusal (locked, access denied). Needs a QCoreApplication.
std::string SipPasswordFromKeyring(const std::function<void(const std::string&)>& notice);

}  // namespace tolvane::phone
