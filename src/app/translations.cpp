// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/translations.h"

#include "common/logging.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace tolvane {

UiLanguage programLanguage(const config::Configuration& configuration,
                           const std::function<void(std::exception_ptr)>& refused) {
    try {
        return chooseLanguage(configuration);
    } catch (...) {
        if (refused) refused(std::current_exception());
        return languageFromEnvironment();
    }
}

UiLanguage installTranslations(UiLanguage language, const QString& directory) {
    if (language == UiLanguage::English) return language;
    const QString code = languageCode(language);
    // Parented to the application object: they live as long as it does.
    auto* own = new QTranslator(QCoreApplication::instance());
    if (!own->load(QStringLiteral("tolvane_") + code, directory)) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("no translation tolvane_%1.qm in %2: the window is in English").arg(code, directory);
        delete own;
        return UiLanguage::English;
    }
    // Qt's own words (OK, Cancel, the edit menu) first, ours over them.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(QStringLiteral("qtbase_") + code, directory))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    QCoreApplication::installTranslator(own);
    QLocale::setDefault(QLocale(code));
    return language;
}

}  // namespace tolvane
