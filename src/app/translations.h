// SPDX-License-Identifier: GPL-3.0-or-later
// The window's words in the chosen language. The translations are built into
// the program as Qt resources (under :/i18n): Tolvane's own and Qt's for its
// standard buttons. A missing one leaves the window in English and says so
// in one log line.
#pragma once

#include "app/window_language.h"

#include <QString>

#include <exception>
#include <functional>

namespace tolvane {

// Where the built-in translation files are.
inline constexpr const char* kTranslationDirectory = ":/i18n";

// [window] language, else the locale. A refused [window] group leaves the
// choice to the locale, and `refused` is given the reason.
UiLanguage programLanguage(const config::Configuration& configuration,
                           const std::function<void(std::exception_ptr)>& refused = {});

// Installs the translators for `language` on the application object (which
// must exist) and makes the language's locale the default for dates and
// times shown on screen (never the record's: that follows the region).
// Returns the language in force: English when asked for, or when the
// translation is missing from `directory`.
UiLanguage installTranslations(UiLanguage language,
                               const QString& directory = QString::fromLatin1(kTranslationDirectory));

}  // namespace tolvane
