// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/phone_launch.h"

#include "common/error.h"
#include "config/config_paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace tolvane {

namespace {
// The group name shared by every lookup below; phoneKeys declares its keys under the same name.
const QString kGroup = QStringLiteral("phone");

// The phone's option for each key that names a value.
const std::pair<const char*, const char*> kValueOptions[] = {
    {"domain", "--sip-domain"}, {"account_file", "--sip-account-file"}, {"ca_file", "--sip-ca-file"},
    {"listen", "--sip-listen"}, {"audio_source", "--audio-source"},     {"audio_sink", "--audio-sink"},
};
}  // namespace

// The checks run in a fixed order: an unusable group throws first, then start = false wins even
// over a set domain, then a missing domain either throws or yields NoAccount, and only then are
// the arguments built.
PhoneLaunch phoneLaunchFrom(const config::Configuration& configuration) {
    if (!configuration.usable(kGroup))
        throw Error((configuration.problemsOf(kGroup).join(u'\n') + QStringLiteral("\nThe phone is not started."))
                        .toStdString());
    // A domain key that is present but empty counts as no domain at all.
    const bool hasDomain = configuration.isSet(kGroup, QStringLiteral("domain")) &&
                           !configuration.text(kGroup, QStringLiteral("domain")).isEmpty();
    const bool startSet = configuration.isSet(kGroup, QStringLiteral("start"));
    if (startSet && !configuration.flag(kGroup, QStringLiteral("start"))) return {PhoneLaunch::Decision::Off, {}, {}};
    if (!hasDomain) {
        // Only start = true can reach here with start set, since false returned above, so that
        // case is an error at the start key; an unset start just means no account, and the advice
        // is returned instead.
        if (startSet)
            throw configuration.errorAt(kGroup, QStringLiteral("start"),
                                        QStringLiteral("start = true needs the domain to register with"));
        return {PhoneLaunch::Decision::NoAccount,
                {},
                QCoreApplication::translate("tolvane::PhoneLaunch",
                                            "No phone account: set domain and account_file in the [phone] group "
                                            "of %1, then start Tolvane again.")
                    .arg(config::userConfigPath())};
    }
    PhoneLaunch launch{PhoneLaunch::Decision::Start, {}, {}};
    // Options come out in kValueOptions' order, two arguments per key with non-empty text, e.g.
    // domain = example.org adds "--sip-domain" "example.org"; unset or empty keys add nothing.
    for (const auto& [key, option] : kValueOptions) {
        const QString name = QString::fromLatin1(key);
        if (configuration.isSet(kGroup, name) && !configuration.text(kGroup, name).isEmpty())
            launch.arguments << QString::fromLatin1(option) << configuration.text(kGroup, name);
    }
    // The password stays out of the arguments: with no auth_pass on the
    // account line, the phone asks the keyring for it itself.
    if (launch.arguments.contains(QStringLiteral("--sip-account-file")))
        launch.arguments << QStringLiteral("--sip-password-from-keyring");
    if (configuration.flag(kGroup, QStringLiteral("require_encryption")))
        launch.arguments << QStringLiteral("--sip-require-encryption");
    return launch;
}

// An executable file beside the program wins over PATH; QStandardPaths::findExecutable gives an
// empty string when PATH has none either.
QString phoneProgram(const QString& ownDirectory) {
    const QString beside = ownDirectory + QStringLiteral("/skype-standin");
    const QFileInfo info(beside);
    if (info.isFile() && info.isExecutable()) return beside;
    return QStandardPaths::findExecutable(QStringLiteral("skype-standin"));
}

// Doubling stops once the delay reaches 60 s and the min caps the overshoot: 1 gives 1 s, 3 gives
// 4 s, 7 doubles through 2, 4, 8, 16, 32, 64 and returns 60 s; 0 or less gives 1 s.
std::chrono::seconds restartDelay(int stopsInARow) {
    std::chrono::seconds delay{1};
    for (int i = 1; i < stopsInARow && delay < std::chrono::seconds(60); ++i) delay *= 2;
    return std::min(delay, std::chrono::seconds(60));
}

}  // namespace tolvane
