// Blocking requests against the Skype client stand-in over the session bus:
// each returns what the stand-in answered, as its transcript shows it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/dbus/OpenWindowSystem.h"
#include "desktop/dbus/SessionBusWindowSystem.h"
#include "skype/SkypeControl.h"

namespace {

// Handles events until done() holds; the bound only keeps a fault from
// hanging the run.
template <class Done>
bool Await(Done done) {
    QDeadlineTimer bound(30000);
    QTimer wake;
    wake.start(10);
    while (!done() && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The stand-in as its own program; the lines of its transcript are kept.
class StandinProgram {
public:
    StandinProgram() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) lines_.push_back(process_.readLine().chopped(1).toStdString());
        });
        process_.start(QStringLiteral(TOLVANE_SKYPE_STANDIN), {QStringLiteral("--exit-on-eof")});
    }
    ~StandinProgram() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }

    bool Ready() {
        return process_.waitForStarted() && Await([this] { return !Running() || Has("ready"); }) && Running();
    }
    bool Running() const { return process_.state() == QProcess::Running; }
    bool Has(const std::string& part) const {
        return std::any_of(lines_.begin(), lines_.end(), [&](const auto& l) { return l.find(part) != l.npos; });
    }
    // Waits for the stand-in's transcript to show that it sent a reply with
    // this start, and returns the rest of it.
    std::string Sent(const std::string& start) {
        const std::string prefix = ">> " + start;
        std::string rest = "(none)";
        Await([&] {
            for (const auto& l : lines_)
                if (l.starts_with(prefix)) return rest = l.substr(prefix.size()), true;
            return false;
        });
        return rest;
    }

private:
    QProcess process_;
    std::vector<std::string> lines_;
};

TEST(SkypeOverTheSessionBus, BlockingRequestsReturnTheStandinsAnswers) {
    StandinProgram standin;
    ASSERT_TRUE(standin.Ready()) << "the stand-in did not get ready";

    auto windows = desktop::OpenWindowSystem();
    ASSERT_NE(dynamic_cast<desktop::SessionBusWindowSystem*>(windows.get()), nullptr);
    skype::TComponent form(nullptr);
    auto& control = form.Create<skype::TSkypeControl>(*windows);
    control.SetRequestTimeout(30000);
    bool attached = false;
    int callEvents = 0;
    control.OnAttachSuccess() = [&](skype::TObject*) { attached = true; };
    control.OnCallInfo() = [&](std::int32_t, skype::TSkypeCallProperty, std::string) { ++callEvents; };
    control.AttachToSkype(4);
    ASSERT_TRUE(Await([&] { return attached; }));

    const skype::TSkypeUserStatus status = control.blGetUserStatus();
    EXPECT_EQ(std::string(skype::WordOf(skype::USERSTATUS_STR, status)), standin.Sent("USERSTATUS "));
    EXPECT_NE(status, skype::usUnknown);

    const std::string handle = control.blGetCurrentUserHandle();
    EXPECT_FALSE(handle.empty());
    EXPECT_EQ(handle, standin.Sent("CURRENTUSERHANDLE "));

    const skype::TStringList friends = control.blSearch(skype::stFriends, "");
    std::string listed;
    for (const auto& name : friends) listed += (listed.empty() ? "" : ", ") + name;
    EXPECT_FALSE(friends.empty());
    EXPECT_EQ(listed, standin.Sent("FRIENDS "));

    const std::int32_t id = control.blCall("echo123");
    EXPECT_GE(id, 0);
    EXPECT_TRUE(Await([&] { return standin.Has(">> CALL " + std::to_string(id) + " STATUS ROUTING"); }));
    // The ROUTING reply answered the request; the UNPLACED one before it was reported.
    EXPECT_GE(callEvents, 1);

    EXPECT_FALSE(control.RequestPending());
    EXPECT_TRUE(control.RequestKey().empty());
}

}  // namespace
