// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the application object, the main window from its stored
// layout (which runs FormCreate), the message loop. The options of
// options.h answer the operator's questions; --help and --version answer
// before anything starts.
#include "app/error_box.h"
#include "app/fhir_token.h"
#include "app/headless.h"
#include "app/options.h"
#include "app/platforms.h"
#include "app/program_config.h"
#include "app/run_window.h"
#include "app/single_instance.h"
#include "app/translations.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
    tolvane::ProgramOptions options;
    try {
        options = tolvane::parseProgramOptions(argc, argv);
        // -platform wins over QT_QPA_PLATFORM, as in Qt.
        const QString platform = options.platform ? *options.platform : qEnvironmentVariable("QT_QPA_PLATFORM");
        if (!platform.isEmpty() && !options.help && !options.version)
            tolvane::checkPlatform(platform, options.platformPluginPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvane: %s\nTry 'tolvane --help'.\n", e.what());
        return 2;
    }
    // The operator's language, for --help and the window alike.
    auto configuration = std::make_shared<const tolvane::config::Configuration>(tolvane::loadProgramConfiguration());
    if (options.help || options.version) {
        QCoreApplication words(argc, argv);
        tolvane::installTranslations(tolvane::programLanguage(*configuration));
        const QString text = options.help ? tolvane::programUsage() : tolvane::programVersion() + u'\n';
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }

    if (options.storeFhirToken) return tolvane::storeFhirTokenFromInput(argc, argv);

    tolvane::Application app(argc, argv);
    // A refused [window] group: the box says so; without a display the
    // run's own report of the file's problems does.
    tolvane::installTranslations(tolvane::programLanguage(*configuration, [](std::exception_ptr refused) {
        if (!tolvane::headlessPlatform()) tolvane::reportException(refused);
    }));
    // A second start shows the running window and binds nothing.
    tolvane::SingleInstance instance;
    if (instance.claim() == tolvane::SingleInstance::Claim::Running) return 0;
    tolvane::ServerSettings settings;
    settings.hl7Receiver = options.hl7Receiver;
    settings.configuration = configuration;
    return tolvane::runWindow(app, settings, [&instance](tolvane::TfrmServer& window) {
        QObject::connect(&instance, &tolvane::SingleInstance::raiseRequested, &window, [&window] {
            if (tolvane::headlessPlatform()) return;  // nothing to show
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.show();
            window.raise();
            window.activateWindow();
        });
    });
}
