// SPDX-License-Identifier: GPL-3.0-or-later
// The phone Tolvane starts: from [phone] to the phone's command line, where
// the program is taken from, the back-off, and the process kept running.
#include "station/phone_launch.h"

#include "common/error.h"
#include "station/phone_process.h"
#include "station/phone_settings.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>

using tolvane::PhoneLaunch;
using tolvane::PhoneProcess;

namespace {

// Builds the configuration from the phone key table, an empty system file and the given bytes as
// the user file, then asks phoneLaunchFrom for the decision; any error in the settings reaches the
// caller as tolvane::Error.
PhoneLaunch launchFrom(const QByteArray& user) {
    return tolvane::phoneLaunchFrom(tolvane::config::Configuration::fromFiles(
        tolvane::config::KeyTable({tolvane::phoneKeys()}), tolvane::config::ConfigFile::parse("/etc/t.conf", {}),
        tolvane::config::ConfigFile::parse("t.conf", user)));
}

TEST(PhoneLaunch, EveryKeyBecomesThePhonesOptionAndNoSecretDoes) {
    const PhoneLaunch launch = launchFrom(
        "[phone]\ndomain = pbx.example.org:5061\naccount_file = /home/a/.config/tolvane/sip-account\n"
        "ca_file = /etc/ca.pem\nrequire_encryption = true\nlisten = 127.0.0.1:5070\n"
        "audio_source = /tmp/in.wav\naudio_sink = /tmp/out.wav\n");
    ASSERT_EQ(launch.decision, PhoneLaunch::Decision::Start);
    // The option order is fixed whatever order the keys come in, require_encryption becomes a flag
    // without a value at the end, and no password value appears, only --sip-password-from-keyring.
    EXPECT_EQ(launch.arguments,
              (QStringList{"--sip-domain", "pbx.example.org:5061", "--sip-account-file",
                           "/home/a/.config/tolvane/sip-account", "--sip-ca-file", "/etc/ca.pem", "--sip-listen",
                           "127.0.0.1:5070", "--audio-source", "/tmp/in.wav", "--audio-sink", "/tmp/out.wav",
                           "--sip-password-from-keyring", "--sip-require-encryption"}));
    // With a domain alone there is no keyring flag, so that flag comes with account_file, not with
    // the domain.
    EXPECT_EQ(launchFrom("[phone]\ndomain = pbx.example.org\n").arguments,
              (QStringList{"--sip-domain", "pbx.example.org"}));
}

TEST(PhoneLaunch, NothingStartsWithoutAnAccountOrWhenTurnedOff) {
    const PhoneLaunch none = launchFrom({});
    EXPECT_EQ(none.decision, PhoneLaunch::Decision::NoAccount);
    EXPECT_TRUE(none.arguments.isEmpty());
    EXPECT_TRUE(none.advice.contains("set domain and account_file in the [phone] group of"))
        << none.advice.toStdString();
    // A domain is set but start = false, so the decision is Off rather than Start.
    EXPECT_EQ(launchFrom("[phone]\ndomain = pbx.example.org\nstart = false\n").decision, PhoneLaunch::Decision::Off);
    // Fails closed: start without a domain, or a value not understood.
    for (const char* bad : {"[phone]\nstart = true\n", "[phone]\ndomain = pbx\nstart = maybe\n",
                            "[phone]\ndomain = pbx\nlisten = nowhere\n"}) {
        // Each must throw: start without a domain, a boolean that is neither true nor false, and a
        // listen value with no port.
        EXPECT_THROW(launchFrom(bad), tolvane::Error) << bad;
    }
}

TEST(PhoneLaunch, ProgramBesideTolvaneFirstThenOnPath) {
    QTemporaryDir own;
    QTemporaryDir onPath;
    // Both directories get an owner-executable script of the same name, so only the lookup order
    // decides which one is returned.
    for (const QTemporaryDir* dir : {&own, &onPath}) {
        QFile f(dir->path() + "/skype-standin");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", onPath.path().toUtf8() + ":" + path);
    EXPECT_EQ(tolvane::phoneProgram(own.path()), own.path() + "/skype-standin");
    // The own directory has no such program, so phoneProgram falls back to the PATH search and
    // finds onPath's copy, which heads PATH.
    EXPECT_EQ(tolvane::phoneProgram(own.path() + "/elsewhere"), onPath.path() + "/skype-standin");
    // PATH is put back, so later tests see the environment they started with.
    qputenv("PATH", path);
}

TEST(PhoneLaunch, BackOffDoublesFromOneSecondToAMinute) {
    const int expected[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
    // The delay is 2^(n-1) seconds capped at 60: n = 7 would give 64 and is cut to 60.
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(tolvane::restartDelay(n).count(), expected[n - 1]) << n;
    // A very large attempt count still gives the cap.
    EXPECT_EQ(tolvane::restartDelay(1000).count(), 60);
}

TEST(PhoneProcess, APhoneThatStopsIsStartedAgainWithTheWaitOnTheLine) {
    QTemporaryDir dir;
    const QString count = dir.path() + "/starts";
    // Each run appends one line to the count file and exits with 3, so every exit counts as a stop
    // and calls for a restart.
    PhoneProcess phone("/bin/sh", {"-c", "echo x >> '" + count + "'; exit 3"});
    phone.start();
    ASSERT_TRUE(tolvane::testing::waitFor(
        [&] { return phone.lineText() == "Line: the phone program stopped; starting it again in 1 s"; }));
    // The waits are 1 s, then 2 s, then 4 s; the bounds of 5 s and 8 s cover each wait plus the
    // time to start again.
    ASSERT_TRUE(tolvane::testing::waitFor(
        [&] { return phone.lineText() == "Line: the phone program stopped; starting it again in 2 s"; },
        std::chrono::seconds(5)));
    EXPECT_TRUE(tolvane::testing::waitFor(
        [&] { return phone.lineText() == "Line: the phone program stopped; starting it again in 4 s"; },
        std::chrono::seconds(8)));
    QFile f(count);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // When the 4 s wait shows, the program has been started exactly three times.
    EXPECT_EQ(f.readAll(), "x\nx\nx\n");
    phone.stop();
    EXPECT_TRUE(phone.lineText().isEmpty());
}

TEST(PhoneProcess, StopEndsItAndOneThatIgnoresTheSignalIsKilled) {
    // The first script ends on SIGTERM; the second ignores TERM and has to be killed once the
    // grace runs out. Both touch $0, the ready path passed after the script, once they are
    // running.
    for (const char* script :
         {"touch \"$0\"; exec sleep 60", "trap '' TERM; touch \"$0\"; while :; do sleep 0.1; done"}) {
        SCOPED_TRACE(script);
        QTemporaryDir dir;
        const QString ready = dir.path() + "/ready";
        PhoneProcess phone("/bin/sh", {"-c", script, ready});
        phone.start();
        ASSERT_TRUE(tolvane::testing::waitFor([&] { return QFile::exists(ready); }));
        const qint64 pid = phone.processId();
        QElapsedTimer took;
        took.start();
        phone.stop(std::chrono::milliseconds(500));
        EXPECT_LT(took.elapsed(), 5000);
        // Only the script that ignores TERM must take the whole 500 ms grace.
        if (QByteArray(script).startsWith("trap")) {
            EXPECT_GE(took.elapsed(), 500) << "ended before the grace";
        }
        EXPECT_FALSE(phone.running());
        // kill with signal 0 fails once the process no longer exists, so a nonzero result shows it
        // is gone.
        EXPECT_NE(::kill(pid_t(pid), 0), 0) << "still there";
        EXPECT_TRUE(phone.lineText().isEmpty());  // no restart after a stop
    }
}

}  // namespace
