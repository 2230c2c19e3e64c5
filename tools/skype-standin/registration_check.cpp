// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/registration_check.h"

#include "common/error.h"
#include "tools/skype-standin/linphone_backend.h"
#include "tools/skype-standin/sip_registration.h"
#include "tools/skype-standin/standin_console.h"
#include "tools/skype-standin/transcript.h"

#include <QCoreApplication>
#include <QTimer>

namespace tolvane::phone {

// Runs the Qt event loop until a handler or the timer calls QCoreApplication::exit, and returns
// the code exec hands back. Only a Registered report gives 0. A going-down, a Failed report or the
// timeout gives 1.
int CheckRegistration(const StandinOptions& options, std::chrono::seconds limit) {
    const auto notice = [](const std::string& text) { StandinConsole::Print(NoticeLine(text)); };
    LinphoneBackend::Handlers handlers;
    handlers.event = [](const CallEvent&) {};
    handlers.notice = notice;
    handlers.down = [notice](const std::string& why) {
        notice(why);
        QCoreApplication::exit(1);
    };
    // Reports in any other phase are only printed, and the loop goes on waiting.
    handlers.registration = [notice](const RegistrationReport& report) {
        notice(RegistrationNotice(report));
        if (report.phase == RegistrationPhase::Registered) QCoreApplication::exit(0);
        if (report.phase == RegistrationPhase::Failed) QCoreApplication::exit(1);
    };
    // Armed before the backend is built, so `limit` counts the whole start-up as well as the wait
    // for the registrar.
    QTimer::singleShot(limit, [notice, limit] {
        notice("SIP registration failed: no answer from the registrar within " + std::to_string(limit.count()) + " s");
        QCoreApplication::exit(1);
    });
    int status = 1;
    try {
        // The backend lives only inside this block, so it is torn down after exec returns and
        // before the status is returned.
        LinphoneBackend backend(options.sip, options.currentUser, handlers);
        backend.Start();
        status = QCoreApplication::exec();
    } catch (const Error& e) {  // the backend unregisters as it goes
        notice(std::string("SIP calls stopped: ") + e.what());
        return 1;
    }
    return status;
}

}  // namespace tolvane::phone
