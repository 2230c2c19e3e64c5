// SPDX-License-Identifier: GPL-3.0-or-later
// Whether and how Tolvane starts its phone (skype-standin) from the [phone]
// group, and how long it waits before starting a phone that stopped again.
// The account's password stays in the keyring or in its 0600 file: the
// phone is given the file's name and told to ask the keyring, never the
// password, on its command line.
#pragma once

#include "config/configuration.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace tolvane {

struct PhoneLaunch {
    enum class Decision {
        Start,      // start the phone with `arguments`
        NoAccount,  // nothing configured: `advice` says how to set one up
        Off,        // start = false
    };
    Decision decision = Decision::NoAccount;
    QStringList arguments;
    QString advice;
};

// Throws tolvane::Error when the files leave [phone] unusable, or when
// start = true comes without a domain.
PhoneLaunch phoneLaunchFrom(const config::Configuration& configuration);

// skype-standin beside the program first (an installed pair stays a pair),
// then on PATH; empty when neither has it.
QString phoneProgram(const QString& ownDirectory);

// The wait before the n-th start in a row after the phone stopped (n >= 1):
// 1 s, doubling, at most 60 s.
std::chrono::seconds restartDelay(int stopsInARow);

}  // namespace tolvane
