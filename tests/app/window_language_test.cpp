// SPDX-License-Identifier: GPL-3.0-or-later
// Which language the window speaks: the locale as gettext reads it, and
// [window] language over it.
#include "app/window_language.h"

#include "app/program_config.h"
#include "common/error.h"
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace tolvane {
namespace {

// One locale case: name becomes the test's suffix, environment maps variable names to their
// values, and expected is the language the window must choose.
struct EnvironmentCase {
    const char* name;
    std::map<std::string, QString> environment;
    UiLanguage expected;
};

class LanguageFromEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(LanguageFromEnvironment, AsGettextReadsTheLocale) {
    const EnvironmentCase& c = GetParam();
    // Variables absent from the map read as an empty QString, as unset ones would.
    const auto lookup = [&c](const char* name) {
        const auto it = c.environment.find(name);
        return it == c.environment.end() ? QString() : it->second;
    };
    EXPECT_EQ(languageFromEnvironment(lookup), c.expected);
}

constexpr auto zh = UiLanguage::TraditionalChinese;
constexpr auto en = UiLanguage::English;

// The cases fix this precedence: LC_ALL over LC_MESSAGES over LANG. Among Chinese locales, only
// zh_TW, zh_HK and the Hant script give Traditional Chinese; zh_CN and zh_SG fall to English, as
// do no locale, C and French.
INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageFromEnvironment,
    ::testing::Values(
        EnvironmentCase{"Nothing", {}, en}, EnvironmentCase{"Taiwan", {{"LANG", "zh_TW.UTF-8"}}, zh},
        EnvironmentCase{"HongKongBig5", {{"LANG", "zh_HK.Big5"}}, zh},
        EnvironmentCase{"HantScript", {{"LANG", "zh_Hant"}}, zh},
        EnvironmentCase{"HantWithTerritoryAndDash", {{"LANG", "zh-Hant-TW"}}, zh},
        EnvironmentCase{"SimplifiedChina", {{"LANG", "zh_CN.UTF-8"}}, en},
        EnvironmentCase{"Singapore", {{"LANG", "zh_SG.UTF-8"}}, en},
        EnvironmentCase{"CUtf8", {{"LANG", "C.UTF-8"}}, en}, EnvironmentCase{"French", {{"LANG", "fr_FR.UTF-8"}}, en},
        EnvironmentCase{"LcAllOverLang", {{"LC_ALL", "C.UTF-8"}, {"LANG", "zh_TW.UTF-8"}}, en},
        EnvironmentCase{"LcMessagesOverLang", {{"LC_MESSAGES", "zh_TW.UTF-8"}, {"LANG", "en_US.UTF-8"}}, zh},
        EnvironmentCase{"LcAllOverLcMessages", {{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "zh_TW.UTF-8"}}, en},
        // LANGUAGE, a list, comes before the locale, first language we have.
        EnvironmentCase{"LanguageOverLocale", {{"LANGUAGE", "zh_TW"}, {"LANG", "en_US.UTF-8"}}, zh},
        EnvironmentCase{"LanguageListSkipsWhatWeLack", {{"LANGUAGE", "fr:de:zh_HK"}, {"LANG", "fr_FR.UTF-8"}}, zh},
        EnvironmentCase{"LanguageListEnglishFirst", {{"LANGUAGE", "en:zh_TW"}, {"LANG", "zh_TW.UTF-8"}}, en},
        EnvironmentCase{"LanguageListNoneWeHaveFallsToLocale", {{"LANGUAGE", "fr:de"}, {"LANG", "zh_TW.UTF-8"}}, zh},
        // ...but not where the locale is C: gettext ignores it there.
        EnvironmentCase{"LanguageIgnoredUnderC", {{"LANGUAGE", "zh_TW"}, {"LC_ALL", "C"}}, en},
        EnvironmentCase{"LanguageIgnoredWithoutLocale", {{"LANGUAGE", "zh_TW"}}, en},
        EnvironmentCase{"LanguageIgnoredUnderPosix", {{"LANGUAGE", "zh_TW"}, {"LANG", "POSIX"}}, en}),
    [](const auto& info) { return std::string(info.param.name); });

// The system file is empty, so the user file's text alone shapes the configuration.
config::Configuration withUserFile(const QByteArray& text) {
    return config::Configuration::fromFiles(programKeyTable(), config::ConfigFile(),
                                            config::ConfigFile::parse(QStringLiteral("/home/op/tolvane.conf"), text));
}

// taiwan and c answer only for LANG; every other variable reads as unset.
TEST(LanguageSetting, OverridesTheLocaleBothWays) {
    const auto taiwan = [](const char* name) {
        return QString(name) == "LANG" ? QStringLiteral("zh_TW.UTF-8") : QString();
    };
    const auto c = [](const char* name) { return QString(name) == "LANG" ? QStringLiteral("C.UTF-8") : QString(); };
    // A [window] language wins over either locale, and an empty file leaves the choice to the
    // locale.
    EXPECT_EQ(chooseLanguage(withUserFile("[window]\nlanguage = en\n"), taiwan), en);
    EXPECT_EQ(chooseLanguage(withUserFile("[window]\nlanguage = zh_TW\n"), c), zh);
    EXPECT_EQ(chooseLanguage(withUserFile(""), taiwan), zh);
    EXPECT_EQ(chooseLanguage(withUserFile(""), c), en);
    EXPECT_EQ(languageCode(zh), QStringLiteral("zh_TW"));
    EXPECT_EQ(languageCode(en), QStringLiteral("en"));
}

// An unknown language, a wrong-case code and a misspelled key each make the [window] group
// unusable, and languageSetting then throws Error.
TEST(LanguageSetting, WhatIsNotUnderstoodIsRefused) {
    for (const char* bad :
         {"[window]\nlanguage = zh_CN\n", "[window]\nlanguage = ZH_TW\n", "[window]\nlanguag = en\n"}) {
        const auto configuration = withUserFile(bad);
        EXPECT_FALSE(configuration.usable(QStringLiteral("window"))) << bad;
        EXPECT_THROW(languageSetting(configuration), Error) << bad;
    }
}

}  // namespace
}  // namespace tolvane
