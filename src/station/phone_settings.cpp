// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/phone_settings.h"

namespace tolvane {

// Keys for the [phone] group: the six naming values are those phoneLaunchFrom turns into options,
// while require_encryption and start are read as flags. Only require_encryption carries a default
// here; an unset start is decided by phoneLaunchFrom, which starts the phone whenever the domain
// is set.
config::GroupSpec phoneKeys() {
    using config::key;
    using config::ValueType;
    return {QStringLiteral("phone"),
            QStringLiteral("the phone (skype-standin) started with Tolvane"),
            {key("domain", ValueType::Text, "the SIP domain the phone registers with"),
             key("account_file", ValueType::Path, "the file (mode 0600) holding the SIP account line"),
             key("ca_file", ValueType::Path, "the CAs (PEM) for SIP over TLS (default: the system's)"),
             key("require_encryption", ValueType::Bool, "refuse calls without encrypted media", "false"),
             key("listen", ValueType::HostPort, "the phone's own SIP address and port"),
             key("audio_source", ValueType::Path, "a WAV file played into calls in place of the microphone"),
             key("audio_sink", ValueType::Path, "a WAV file that takes the received audio of the last call"),
             key("start", ValueType::Bool, "start the phone with Tolvane (default: true when domain is set)")}};
}

}  // namespace tolvane
