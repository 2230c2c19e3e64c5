// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/window_language.h"

#include <QStringList>

namespace tolvane {
namespace {

// Shared by languageSetting and windowKeys, so the group that is read is the group that is
// declared.
const QString kGroup = QStringLiteral("window");
const QString kKey = QStringLiteral("language");

// Also "C.UTF-8" and the like.
bool isCLocale(const QString& name) { return name == u"C" || name == u"POSIX" || name.startsWith(u"C."); }

// language[_territory][.codeset][@modifier], or the same with '-' (zh-Hant).
// Nothing when the entry names no language we have a catalogue of; English
// is the source, so "en" counts.
std::optional<UiLanguage> catalogueFor(const QString& entry) {
    // An empty entry yields nothing, so the caller goes on to the next LANGUAGE entry.
    if (entry.isEmpty()) return std::nullopt;
    if (isCLocale(entry)) return UiLanguage::English;
    // Example: "en_GB.UTF-8@euro" and "en-US" both come down to "en".
    const QString language = entry.section(u'.', 0, 0).section(u'@', 0, 0).section(u'_', 0, 0).section(u'-', 0, 0);
    if (language == u"en") return UiLanguage::English;
    // A Chinese entry counts only when it is Traditional: "zh_CN" yields nothing, and the search
    // moves on to the next entry.
    if (languageOfLocaleName(entry) == UiLanguage::TraditionalChinese) return UiLanguage::TraditionalChinese;
    return std::nullopt;
}

}  // namespace

QString processEnvironment(const char* name) { return qEnvironmentVariable(name); }

UiLanguage languageOfLocaleName(const QString& name) {
    QString base = name.section(u'.', 0, 0).section(u'@', 0, 0);
    base.replace(u'-', u'_');
    const QStringList parts = base.split(u'_');
    // split always yields at least one part, so first() is defined; an empty name gives "" and so
    // English.
    if (parts.first() != u"zh") return UiLanguage::English;
    // Example: "zh-Hant-TW" becomes "zh_Hant_TW", parts zh, Hant, TW, which gives Traditional
    // Chinese.
    for (const QString& part : parts.mid(1))
        if (part == u"TW" || part == u"HK" || part == u"Hant") return UiLanguage::TraditionalChinese;
    return UiLanguage::English;
}

UiLanguage languageFromEnvironment(const EnvironmentLookup& environment) {
    QString locale;
    // The first non-empty variable in this order wins; later ones are never read.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment(name);
        if (!locale.isEmpty()) break;
    }
    // gettext reads LANGUAGE only where a locale other than C is in force.
    if (!locale.isEmpty() && !isCLocale(locale))
        for (const QString& entry : environment("LANGUAGE").split(u':', Qt::SkipEmptyParts))
            if (const auto language = catalogueFor(entry)) return *language;
    // No LANGUAGE entry matched, or the locale is C or unset: the locale alone decides, and empty
    // gives English.
    return languageOfLocaleName(locale);
}

std::optional<UiLanguage> languageSetting(const config::Configuration& configuration) {
    configuration.requireUsable(kGroup, QStringLiteral("The window's language follows the locale."));
    if (!configuration.isSet(kGroup, kKey)) return std::nullopt;
    // Any value but "zh_TW" gives English.
    return configuration.text(kGroup, kKey) == u"zh_TW" ? UiLanguage::TraditionalChinese : UiLanguage::English;
}

UiLanguage chooseLanguage(const config::Configuration& configuration, const EnvironmentLookup& environment) {
    const auto setting = languageSetting(configuration);
    // A set value wins even when it is "en" and the environment is Chinese.
    return setting ? *setting : languageFromEnvironment(environment);
}

QString languageCode(UiLanguage language) {
    return language == UiLanguage::TraditionalChinese ? QStringLiteral("zh_TW") : QStringLiteral("en");
}

config::GroupSpec windowKeys() {
    using config::key;
    using config::ValueType;
    return {kGroup,
            QStringLiteral("the window"),
            {key("language", ValueType::Choice, "the window's language: en or zh_TW (default: from the locale)")
                 .oneOf({QStringLiteral("en"), QStringLiteral("zh_TW")})}};
}

}  // namespace tolvane
