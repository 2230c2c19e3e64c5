// SPDX-License-Identifier: GPL-3.0-or-later
// skype-standin: the clinic's phone. It answers the Skype desktop API on the
// session bus as the Skype client does, and places and takes real SIP calls;
// Tolvane starts it from [phone]. See --help.

#include "common/error.h"
#include "common/quit_signals.h"
#include "desktop/dbus/open_window_system.h"
#include "desktop/dbus/phone_name.h"
#include "desktop/dbus/session_bus_window_system.h"
#include "tools/skype-standin/linphone_backend.h"
#include "tools/skype-standin/registration_check.h"
#include "tools/skype-standin/sip_calls.h"
#include "tools/skype-standin/sip_line_cause.h"
#include "tools/skype-standin/sip_registration.h"
#include "tools/skype-standin/skype_standin.h"
#include "tools/skype-standin/standin_console.h"
#include "tools/skype-standin/standin_options.h"
#include "tools/skype-standin/transcript.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tolvane::phone;

constexpr int kGoodbyeSendTimeoutMs = 300;

// Real calls: liblinphone places them, SipCalls keeps the call table in step.
struct RealCalls {
    std::unique_ptr<LinphoneBackend> backend;
    std::unique_ptr<SipCalls> calls;

    RealCalls(SkypeStandin& standin, const StandinOptions& options) {
        auto notice = [](const std::string& text) { StandinConsole::Print(NoticeLine(text)); };
        auto connStatus = [&standin, status = std::make_shared<std::string>()](std::string_view now) {
            if (now == *status) return;
            *status = now;
            standin.Responder().SetConnectionStatus(*status);
            standin.Notify("CONNSTATUS " + *status);
        };
        // Why, beside CONNSTATUS: told when it changes, and after every
        // answer to GET CONNSTATUS.
        auto cause = [&standin, told = std::make_shared<std::map<std::string, std::string>>()](
                         const std::string& kind, const std::string& words) {
            if ((*told)[kind] == words) return;
            (*told)[kind] = words;
            standin.Responder().SetCause(kind, words);
            standin.Notify(CauseText(kind, words));
        };
        LinphoneBackend::Handlers handlers;
        handlers.event = [this](const CallEvent& event) { calls->OnEvent(event); };
        // No user agent, no line.
        handlers.down = [this, connStatus](const std::string& why) {
            calls->OnBackendDown(why);
            connStatus("OFFLINE");
        };
        handlers.notice = notice;
        handlers.registration = [notice, connStatus, cause](const RegistrationReport& report) {
            notice(RegistrationNotice(report));
            connStatus(ConnStatusOf(report.phase));
            // While it tries again, the last cause stands.
            if (report.phase != RegistrationPhase::Registering) cause("LINE", LineCauseWords(report));
        };
        handlers.audio = [cause](const std::string& words) { cause("AUDIO", words); };
        backend = std::make_unique<LinphoneBackend>(options.sip, options.currentUser, std::move(handlers));
        calls = std::make_unique<SipCalls>(
            standin.Responder().Directory(), *backend, *options.sip.domain,
            [&standin](const std::string& text) { standin.Notify(text); }, notice, CommandResponder::SystemClock());
        standin.Responder().UseSipCalls(calls.get());
        backend->Start();
    }
    RealCalls(const RealCalls&) = delete;
    RealCalls& operator=(const RealCalls&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParsedOptions parsed;
    try {
        parsed = ParseStandinOptions(args);
    } catch (const tolvane::Error& e) {
        std::fprintf(stderr, "skype-standin: %s\nTry 'skype-standin --help'.\n", e.what());
        return 2;
    }
    if (parsed.help) {
        std::fputs(StandinUsage("skype-standin").c_str(), stdout);
        return 0;
    }

    QCoreApplication app(argc, argv);
    if (parsed.options.sip.check) return CheckRegistration(parsed.options);
    auto windows = tolvane::desktop::OpenWindowSystem();
    auto* bus = dynamic_cast<tolvane::desktop::SessionBusWindowSystem*>(windows.get());
    // Without the session bus no other program could reach us.
    if (bus == nullptr) {
        std::fprintf(stderr, "skype-standin: no D-Bus session bus reachable (DBUS_SESSION_BUS_ADDRESS)\n");
        return 1;
    }

    auto schedule = [&app](std::chrono::milliseconds delay, std::function<void()> task) {
        QTimer::singleShot(delay, &app, std::move(task));
    };
    SkypeStandin standin(*windows, parsed.options, schedule, &StandinConsole::Print);
    if (!standin.Ready()) return 1;
    // Tolvane starts no second phone while this name is held.
    if (!tolvane::desktop::ClaimPhoneName())
        StandinConsole::Print(
            NoticeLine("another phone program holds " + tolvane::desktop::kPhoneBusName.toStdString()));
    std::unique_ptr<RealCalls> real;
    if (parsed.options.sip.Enabled()) real = std::make_unique<RealCalls>(standin, parsed.options);

    StandinConsole console([&standin](const std::string& line) { standin.SendToAttached(line); },
                           parsed.options.exitOnEndOfInput);
    tolvane::QuitOnSignals quitOnSignals;
    QObject::connect(&quitOnSignals, &tolvane::QuitOnSignals::received,
                     [](int) { StandinConsole::Print(NoticeLine("signal received; exiting")); });
    const int status = app.exec();
    // A program that does not answer (its window closing) must not hold our
    // end up.
    bus->SetSendTimeout(kGoodbyeSendTimeoutMs);
    if (real) {
        standin.Responder().UseSipCalls(nullptr);
        real->backend.reset();  // hangs up every call and unregisters
        real->calls.reset();
    }
    // The line goes down with us: attached programs hear it before our
    // windows go.
    standin.Responder().SetConnectionStatus("OFFLINE");
    standin.Notify("CONNSTATUS OFFLINE");
    StandinConsole::Print(NoticeLine("stopped"));
    return status;
}
