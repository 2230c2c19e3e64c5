// SPDX-License-Identifier: GPL-3.0-or-later
// The platforms Qt can run on, checked before the application object.
#include "app/platforms.h"

#include "common/error.h"

#include <gtest/gtest.h>

namespace {

TEST(Platforms, TheInstalledOnesAreFound) {
    const QStringList names = tolvane::availablePlatforms();
    // These three platforms must be installed where the tests run, and a made-up name must not be
    // listed.
    for (const char* name : {"offscreen", "minimal", "xcb"}) EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_FALSE(names.contains(QStringLiteral("bogus")));
}

TEST(Platforms, KnownOnesPassAsQtTakesThem) {
    // Case, options after ":" and a ";" list with one known entry must all pass, and so must an
    // empty name.
    for (const char* platform : {"offscreen", "OffScreen", "offscreen:fontengine=freetype", "bogus;offscreen", ""})
        EXPECT_NO_THROW(tolvane::checkPlatform(QString::fromLatin1(platform))) << platform;
}

TEST(Platforms, AnUnknownOneNamesThePlatformsThereAre) {
    try {
        // The message must name only "bogus", without its options or the rest of the list. The
        // FAIL inside the try makes a missing throw fail the test.
        tolvane::checkPlatform(QStringLiteral("bogus:opt;nothing"));
        FAIL() << "no error";
    } catch (const tolvane::Error& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.startsWith(QLatin1String("Unknown platform 'bogus'. Platforms: "))) << e.what();
        EXPECT_TRUE(message.contains(tolvane::availablePlatforms().join(QStringLiteral(", ")))) << e.what();
    }
}

}  // namespace
