// SPDX-License-Identifier: GPL-3.0-or-later
// Which language the window speaks: Traditional Chinese or English. The
// locale decides as gettext reads it (LANGUAGE, then LC_ALL, LC_MESSAGES,
// LANG); [window] language in tolvane.conf overrides it. Only what the
// operator reads follows: the record, the HL7 and FHIR messages, the Skype
// commands, the dial history and the audit trail stay as they are.
#pragma once

#include "config/configuration.h"
#include "config/key_table.h"

#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

enum class UiLanguage { English, TraditionalChinese };

// An environment variable's value; empty when unset.
using EnvironmentLookup = std::function<QString(const char* name)>;
// The process's own environment.
QString processEnvironment(const char* name);

// Traditional Chinese for zh_TW, zh_HK and zh_Hant (any codeset or
// modifier: zh_TW.UTF-8, zh_HK.Big5, zh_Hant_TW, zh-Hant), else English.
UiLanguage languageOfLocaleName(const QString& name);

// As gettext chooses: the locale is the first set of LC_ALL, LC_MESSAGES
// and LANG; when it is not C or POSIX, LANGUAGE (a colon list, first
// language we have wins) takes precedence over it.
UiLanguage languageFromEnvironment(const EnvironmentLookup& environment = processEnvironment);

// [window] language: en or zh_TW; nothing when unset. Throws tolvane::Error
// when the group is refused.
std::optional<UiLanguage> languageSetting(const config::Configuration& configuration);

// The setting when there is one, else the environment's choice.
UiLanguage chooseLanguage(const config::Configuration& configuration,
                          const EnvironmentLookup& environment = processEnvironment);

// "en", "zh_TW": the suffix of the translation files.
QString languageCode(UiLanguage language);

// The [window] group of tolvane.conf.
config::GroupSpec windowKeys();

}  // namespace tolvane
