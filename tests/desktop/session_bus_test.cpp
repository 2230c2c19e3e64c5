// SPDX-License-Identifier: GPL-3.0-or-later
// The session-bus backend between two programs in this process (each its own
// bus connections) and against hand-made bus calls.

#include "desktop/dbus/open_window_system.h"
#include "tests/desktop/bus_test_support.h"

#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QFile>

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace tolvane::desktop;
using namespace tolvane::testing;

namespace {

const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// A program whose application window records what reaches it and answers
// `answer`, or wParam + lParam for "ADD".
struct Program {
    SessionBusWindowSystem windows;
    std::vector<Delivery> got;
    UINT add = 0;
    LRESULT answer = 1;

    Program() {
        add = windows.RegisterWindowMessageA("ADD");
        windows.InstallHook([this](TMessage& m) {
            got.push_back(Record(windows.ApplicationWindow(), m.Msg, m.WParam, m.LParam));
            m.Result = m.Msg == add ? static_cast<LRESULT>(m.WParam) + m.LParam : answer;
            return true;
        });
    }

    HWND App() const { return windows.ApplicationWindow(); }

    // A further window that records into the same list.
    HWND AddWindow() {
        auto handle = std::make_shared<HWND>(0);
        *handle = windows.CreateWindowA([this, handle](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            got.push_back(Record(*handle, msg, w, l));
            return answer;
        });
        return *handle;
    }

    std::size_t Count(HWND window, UINT msg) const {
        return std::count_if(got.begin(), got.end(),
                             [&](const Delivery& d) { return d.window == window && d.msg == msg; });
    }
};

LRESULT SendCopyData(SessionBusWindowSystem& from, HWND to, HWND sender, const std::string& bytes,
                     std::uintptr_t tag = 0) {
    COPYDATASTRUCT cds{tag, static_cast<std::uint32_t>(bytes.size()), bytes.data()};
    return from.SendMessageA(to, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&cds));
}

class SessionBusTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (raw_) QDBusConnection::disconnectFromBus(rawName_);
    }

    // A bare connection, outside any SessionBusWindowSystem.
    QDBusConnection& Raw() {
        if (!raw_)
            raw_ =
                std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, rawName_));
        return *raw_;
    }

    Program a;
    Program b;

private:
    QString rawName_ = QStringLiteral("raw-test-connection");
    std::unique_ptr<QDBusConnection> raw_;
};

TEST_F(SessionBusTest, EveryWindowOwnsItsBusNameWhileItLives) {
    EXPECT_EQ(SessionBusWindowSystem::BusName(0x0013A2F0), QStringLiteral("org.tolvane.Window.W0013A2F0"));
    std::vector<HWND> handles{a.App(), a.AddWindow(), a.AddWindow(), b.App()};
    auto* bus = QDBusConnection::sessionBus().interface();
    for (HWND h : handles) {
        EXPECT_NE(h, 0u);
        EXPECT_LT(h, 0x80000000u);
        EXPECT_NE(h, HWND_BROADCAST);
        EXPECT_TRUE(bus->isServiceRegistered(SessionBusWindowSystem::BusName(h)).value()) << h;
    }
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());

    const HWND extra = a.AddWindow();
    a.windows.DestroyWindow(extra);
    EXPECT_FALSE(bus->isServiceRegistered(SessionBusWindowSystem::BusName(extra)).value());
    EXPECT_EQ(b.windows.SendMessageA(extra, 0x0400, 0, 0), 0);
}

// The other programs' windows as the bus's name owners tell of them; the
// program's own are not told.
TEST_F(SessionBusTest, PresenceFollowsTheOtherProgramsWindows) {
    std::vector<std::pair<HWND, bool>> seen;
    a.windows.WatchPresence([&](HWND window, bool present) { seen.emplace_back(window, present); });
    const auto seenAll = [&](const std::vector<std::pair<HWND, bool>>& want) {
        return ProcessUntil([&] {
            return std::all_of(want.begin(), want.end(),
                               [&](const auto& w) { return std::find(seen.begin(), seen.end(), w) != seen.end(); });
        });
    };
    const HWND own = a.AddWindow();
    const HWND other = b.AddWindow();
    ASSERT_TRUE(seenAll({{other, true}}));
    b.windows.DestroyWindow(other);
    ASSERT_TRUE(seenAll({{other, false}}));

    HWND app = 0;
    {
        Program c;
        app = c.App();
        ASSERT_TRUE(seenAll({{app, true}}));
    }
    ASSERT_TRUE(seenAll({{app, false}}));
    a.windows.DestroyWindow(own);
    for (const auto& [window, present] : seen) {
        EXPECT_NE(window, own);
        EXPECT_NE(window, a.App());
    }
}

TEST_F(SessionBusTest, SendTravelsByNameAndPassesTheResultBack) {
    // Ids are per program: make b's differ from a's for the same name.
    b.windows.RegisterWindowMessageA("filler");
    const UINT bHello = b.windows.RegisterWindowMessageA("HELLO");
    const UINT aHello = a.windows.RegisterWindowMessageA("HELLO");
    ASSERT_NE(aHello, bHello);
    const UINT onlyA = a.windows.RegisterWindowMessageA("ONLY_A");

    struct Case {
        UINT sent;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        UINT received;  // 0: nothing reaches b
    };
    b.answer = 9;
    const Case cases[] = {
        {a.add, 40, 2, 42, b.add},
        {a.add, 0xFFFFFFFFu, -1, -2, b.add},  // the full u and a negative i survive; the result is 32-bit
        {aHello, 1, -7, 9, bHello},
        {0x0400, 3, 4, 9, 0x0400},  // a system message
        {onlyA, 1, 1, 0, 0},        // a name b never registered
        {0xC100, 1, 1, 0, 0},       // an id a never gave out
    };
    for (const auto& c : cases) {
        b.got.clear();
        EXPECT_EQ(a.windows.SendMessageA(b.App(), c.sent, c.wParam, c.lParam), c.result) << c.sent;
        if (c.received == 0) {
            EXPECT_TRUE(b.got.empty()) << c.sent;
            continue;
        }
        ASSERT_EQ(b.got.size(), 1u) << c.sent;
        EXPECT_EQ(b.got[0].msg, c.received);
        EXPECT_EQ(b.got[0].wParam, c.wParam);
        EXPECT_EQ(b.got[0].lParam, c.lParam);
    }
}

TEST_F(SessionBusTest, CopyDataBytesReachTheOtherProgram) {
    const HWND aExtra = a.AddWindow();
    const HWND bExtra = b.AddWindow();
    const std::string text("PING\0after", 11);
    b.answer = 5;
    for (HWND sender : {a.App(), aExtra}) {
        for (HWND receiver : {b.App(), bExtra}) {
            b.got.clear();
            EXPECT_EQ(SendCopyData(a.windows, receiver, sender, text, 77), 5);
            ASSERT_EQ(b.got.size(), 1u);
            EXPECT_EQ(b.got[0].window, receiver);
            EXPECT_EQ(b.got[0].msg, WM_COPYDATA);
            EXPECT_EQ(b.got[0].wParam, sender);
            EXPECT_EQ(b.got[0].lParam, 77);
            EXPECT_EQ(b.got[0].data, text);
        }
    }
    b.got.clear();
    EXPECT_EQ(SendCopyData(a.windows, b.App(), a.App(), std::string()), 5);
    EXPECT_EQ(SendCopyData(a.windows, b.App(), a.App(), std::string(1024 * 1024 + 1, 'x')), 0);
    ASSERT_EQ(b.got.size(), 1u);
    EXPECT_EQ(b.got[0].data, "");
}

TEST_F(SessionBusTest, CopyDataInAnotherWindowsNameIsRefused) {
    const HWND aExtra = a.AddWindow();
    Program third;
    Raw();
    struct Case {
        const char* what;
        HWND claimed;
    };
    const Case cases[] = {
        {"a window of the receiver", aExtra},
        {"a window of a third program", third.App()},
        {"a handle nobody owns", 0x7FFF1234},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SendCopyData(b.windows, a.App(), c.claimed, "PING"), 0) << c.what;
        auto call = WindowCall(a.App(), QStringLiteral("CopyData"));
        call << quint32(c.claimed) << quint32(0) << QByteArray("PING");
        const auto reply = CallAndWait(Raw(), call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.what;
        EXPECT_EQ(reply.arguments().value(0).toInt(), 0) << c.what;
    }
    EXPECT_TRUE(a.got.empty());
    EXPECT_TRUE(third.got.empty());
}

TEST_F(SessionBusTest, CopyDataFollowsAWindowNameToItsNewOwner) {
    const HWND moving = 0x7FFE0003;
    const QString name = SessionBusWindowSystem::BusName(moving);
    const QString secondName = QStringLiteral("raw-test-connection-2");
    QDBusConnection first = Raw();
    QDBusConnection second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, secondName);
    ASSERT_TRUE(second.isConnected());
    const HWND aExtra = a.AddWindow();

    // Each owner lets the next one take the name over directly, so a move
    // is one owner change, not a release and a new owner.
    const auto take = [&](QDBusConnection& connection) {
        return connection.interface()
                   ->registerService(name, QDBusConnectionInterface::ReplaceExistingService,
                                     QDBusConnectionInterface::AllowReplacement)
                   .value() == QDBusConnectionInterface::ServiceRegistered;
    };
    const auto claim = [&](QDBusConnection& connection, HWND receiver) {
        auto call = WindowCall(receiver, QStringLiteral("CopyData"));
        call << quint32(moving) << quint32(0) << QByteArray("PING");
        const auto reply = CallAndWait(connection, call);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).toInt();
    };

    enum class Move { FirstTakes, SecondTakes, Released };
    struct Step {
        const char* what;
        Move move;
        int fromFirst;
        int fromSecond;
    };
    const Step steps[] = {
        {"first takes the name", Move::FirstTakes, 1, 0},        {"second takes it over", Move::SecondTakes, 0, 1},
        {"first takes it back", Move::FirstTakes, 1, 0},         {"first releases it", Move::Released, 0, 0},
        {"second takes the free name", Move::SecondTakes, 0, 1},
    };
    for (const auto& step : steps) {
        const bool moved = step.move == Move::FirstTakes    ? take(first)
                           : step.move == Move::SecondTakes ? take(second)
                                                            : first.interface()->unregisterService(name).value();
        ASSERT_TRUE(moved) << step.what;
        for (HWND receiver : {a.App(), aExtra}) {
            // Twice each: the first answer fills what the receiver keeps, the second uses it.
            for (int round = 0; round < 2; ++round) {
                for (auto [connection, expected] :
                     {std::pair{&first, step.fromFirst}, std::pair{&second, step.fromSecond}}) {
                    a.got.clear();
                    EXPECT_EQ(claim(*connection, receiver), expected) << step.what;
                    EXPECT_EQ(a.got.size(), static_cast<std::size_t>(expected)) << step.what;
                }
            }
        }
    }
    QDBusConnection::disconnectFromBus(secondName);
}

TEST_F(SessionBusTest, MalformedCallsGetAnErrorAndChangeNothing) {
    const HWND rawWindow = 0x7FFE0001;
    ASSERT_TRUE(Raw().registerService(SessionBusWindowSystem::BusName(rawWindow)));
    struct Case {
        const char* what;
        QString method;
        QVariantList args;
        QString error;
    };
    const auto limits = QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");
    const Case cases[] = {
        {"Send with wrong types", "Send", {QString("ADD"), QString("1"), qint32(2)}, kInvalidArgs},
        {"Send without arguments", "Send", {}, kInvalidArgs},
        {"Send of an empty name", "Send", {QString(), quint32(1), qint32(2)}, kInvalidArgs},
        {"Send of a bad number", "Send", {QString("#4x"), quint32(1), qint32(2)}, kInvalidArgs},
        {"Send of a registered id by number", "Send", {QString("#49152"), quint32(1), qint32(2)}, kInvalidArgs},
        {"Send of WM_COPYDATA", "Send", {QString("#74"), quint32(rawWindow), qint32(1234)}, kInvalidArgs},
        {"CopyData with text", "CopyData", {quint32(rawWindow), quint32(0), QString("PING")}, kInvalidArgs},
        {"CopyData over 1 MiB", "CopyData", {quint32(rawWindow), quint32(0), QByteArray(1024 * 1024 + 1, 'x')}, limits},
        {"an unknown method", "Frobnicate", {}, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")},
    };
    for (const auto& c : cases) {
        auto call = WindowCall(a.App(), c.method);
        call.setArguments(c.args);
        const auto reply = CallAndWait(Raw(), call);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.what;
        EXPECT_EQ(reply.errorName(), c.error) << c.what;
    }
    EXPECT_TRUE(a.got.empty());

    // Still serving, and exactly 1 MiB is allowed.
    auto call = WindowCall(a.App(), QStringLiteral("CopyData"));
    call << quint32(rawWindow) << quint32(0) << QByteArray(1024 * 1024, 'x');
    const auto reply = CallAndWait(Raw(), call);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).toInt(), 1);
    ASSERT_EQ(a.got.size(), 1u);
    EXPECT_EQ(a.got[0].data.size(), 1024u * 1024u);
}

long ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Refusing an oversized call must not leave the program tens of megabytes
// larger for good.
TEST_F(SessionBusTest, OversizedCopyDataLeavesNoMemoryBehind) {
    const HWND rawWindow = 0x7FFE0002;
    ASSERT_TRUE(Raw().registerService(SessionBusWindowSystem::BusName(rawWindow)));
    auto call = WindowCall(a.App(), QStringLiteral("CopyData"));
    call << quint32(rawWindow) << quint32(0) << QByteArray(16, 'x');
    ASSERT_EQ(CallAndWait(Raw(), call).type(), QDBusMessage::ReplyMessage);
    const long before = ResidentKiB();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 5; ++i) {
        auto big = WindowCall(a.App(), QStringLiteral("CopyData"));
        big << quint32(rawWindow) << quint32(0) << QByteArray(10 * 1024 * 1024, 'x');
        EXPECT_EQ(CallAndWait(Raw(), big).errorName(), QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"));
    }
    long after = ResidentKiB();
    for (int i = 0; i < 200 && after - before > 20 * 1024; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        after = ResidentKiB();
    }
    EXPECT_LT(after - before, 20 * 1024) << "KiB kept after refusing: " << after - before;
}

// Owns a window name and never answers.
class Silent : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        message.setDelayedReply(true);
        return true;
    }
};

TEST_F(SessionBusTest, SendToGoneOrSilentProgramAnswersZero) {
    HWND gone = 0;
    {
        Program c;
        gone = c.App();
        EXPECT_EQ(a.windows.SendMessageA(gone, a.add, 1, 1), 2);
    }
    EXPECT_EQ(a.windows.SendMessageA(gone, a.add, 1, 1), 0);
    EXPECT_EQ(a.windows.SendMessageA(0x7FFF4321, a.add, 1, 1), 0);

    const HWND silent = 0x7FFE0002;
    Silent object;
    ASSERT_TRUE(Raw().registerService(SessionBusWindowSystem::BusName(silent)));
    ASSERT_TRUE(Raw().registerVirtualObject(QStringLiteral("/org/tolvane/Window"), &object));
    a.windows.SetSendTimeout(300);  // instead of 5 s, to keep the run short
    EXPECT_EQ(a.windows.SendMessageA(silent, a.add, 1, 1), 0);
    Raw().unregisterObject(QStringLiteral("/org/tolvane/Window"));
}

TEST_F(SessionBusTest, BroadcastReachesEveryTopLevelWindowOnce) {
    const UINT aHello = a.windows.RegisterWindowMessageA("HELLO");
    b.windows.RegisterWindowMessageA("filler");
    const UINT bHello = b.windows.RegisterWindowMessageA("HELLO");
    const HWND aExtra = a.AddWindow();
    const HWND bExtra = b.AddWindow();

    for (auto [sent, received] : {std::pair{aHello, bHello}, std::pair{UINT(0x0400), UINT(0x0400)}}) {
        a.got.clear();
        b.got.clear();
        EXPECT_EQ(a.windows.SendMessageA(HWND_BROADCAST, sent, 3, -4), 0);
        ASSERT_TRUE(ProcessUntil([&] { return b.got.size() >= 2; }));
        // A round trip on the sending connection lets any echo of our own signal arrive first.
        EXPECT_EQ(a.windows.SendMessageA(b.App(), a.add, 0, 0), 0);
        EXPECT_EQ(a.Count(a.App(), sent), 1u);
        EXPECT_EQ(a.Count(aExtra, sent), 1u);
        EXPECT_EQ(b.Count(b.App(), received), 1u);
        EXPECT_EQ(b.Count(bExtra, received), 1u);
        EXPECT_EQ(b.got[0].wParam, 3u);
        EXPECT_EQ(b.got[0].lParam, -4);
    }
}

TEST_F(SessionBusTest, BroadcastSignalsThatMakeNoSenseAreIgnored) {
    Raw();
    const QString path = QStringLiteral("/org/tolvane/Window");
    const QString iface = QStringLiteral("org.tolvane.Window1");
    struct Case {
        const char* what;
        QVariantList args;
    };
    const Case cases[] = {
        {"wrong types", {quint32(1), quint32(2), qint32(3)}},
        {"WM_COPYDATA with a made-up pointer", {QString("#74"), quint32(1), qint32(0x1000)}},
        {"a registered id by number", {QString("#49153"), quint32(1), qint32(2)}},
        {"an unknown name", {QString("NOBODY_KNOWS"), quint32(1), qint32(2)}},
    };
    for (const auto& c : cases) {
        auto signal = QDBusMessage::createSignal(path, iface, QStringLiteral("Broadcast"));
        signal.setArguments(c.args);
        Raw().send(signal);
    }
    // A last good one: once it is in, the ones before it have been handled.
    auto last = QDBusMessage::createSignal(path, iface, QStringLiteral("Broadcast"));
    last << QString("#1024") << quint32(1) << qint32(2);
    Raw().send(last);
    ASSERT_TRUE(ProcessUntil([&] { return !a.got.empty(); }));
    ASSERT_EQ(a.got.size(), 1u);
    EXPECT_EQ(a.got[0].msg, 0x0400u);
}

// As the record server's windows do, a handler may throw. Over the bus the
// caller still gets its answer, the exception reaches the program's own event
// loop once per failed window, and the program goes on serving.
TEST_F(SessionBusTest, WindowWhoseHandlingThrowsAnswersZeroAndTheProgramGoesOn) {
    const HWND rawWindow = 0x7FFE0004;
    ASSERT_TRUE(Raw().registerService(SessionBusWindowSystem::BusName(rawWindow)));
    SessionBusWindowSystem c;
    bool throwing = true;
    std::vector<UINT> reached;  // by c's application window
    c.InstallHook([&](TMessage& m) -> bool {
        if (throwing && m.Msg == 0x0400) throw std::runtime_error("boom");
        reached.push_back(m.Msg);
        m.Result = 1;
        return true;
    });
    auto throwingWindow = [&] {
        return c.CreateWindowA([&](UINT, WPARAM, LPARAM) -> LRESULT {
            if (throwing) throw std::runtime_error("boom");
            return 1;
        });
    };
    const HWND extras[] = {throwingWindow(), throwingWindow()};

    auto send = WindowCall(c.ApplicationWindow(), QStringLiteral("Send"));
    send << QString("#1024") << quint32(1) << qint32(2);
    auto copyData = WindowCall(extras[0], QStringLiteral("CopyData"));
    copyData << quint32(rawWindow) << quint32(0) << QByteArray("PING");
    for (const auto& call : {send, copyData}) {
        EscapedExceptions().clear();
        const auto reply = CallAndWait(Raw(), call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << call.member().toStdString();
        EXPECT_EQ(reply.arguments().value(0).toInt(), 0);
        ASSERT_TRUE(ProcessUntil([] { return !EscapedExceptions().empty(); }));
        EXPECT_EQ(EscapedExceptions(), std::vector<std::string>{"boom"});
    }

    // A broadcast still reaches every window, the ones after a failed one included.
    EscapedExceptions().clear();
    auto broadcast = QDBusMessage::createSignal(QStringLiteral("/org/tolvane/Window"),
                                                QStringLiteral("org.tolvane.Window1"), QStringLiteral("Broadcast"));
    broadcast << QString("#1025") << quint32(1) << qint32(2);
    Raw().send(broadcast);
    ASSERT_TRUE(ProcessUntil([] { return EscapedExceptions().size() >= 2; }));
    EXPECT_EQ(EscapedExceptions(), (std::vector<std::string>{"boom", "boom"}));
    ASSERT_TRUE(ProcessUntil([&] { return !reached.empty(); }));
    EXPECT_EQ(reached, std::vector<UINT>{0x0401});

    throwing = false;
    for (HWND window : {c.ApplicationWindow(), extras[0]}) {
        auto call = WindowCall(window, QStringLiteral("Send"));
        call << QString("#1024") << quint32(1) << qint32(2);
        const auto reply = CallAndWait(Raw(), call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(reply.arguments().value(0).toInt(), 1);
    }
}

TEST_F(SessionBusTest, ProgramDestroyedWhileItHandlesACallStillAnswers) {
    auto c = std::make_unique<SessionBusWindowSystem>();
    const HWND window = c->ApplicationWindow();
    bool laterHookRan = false;
    c->InstallHook([&](TMessage&) {
        c.reset();
        return false;
    });
    c->InstallHook([&](TMessage&) { return laterHookRan = true; });

    auto call = WindowCall(window, QStringLiteral("Send"));
    call << QString("#1024") << quint32(1) << qint32(2);
    const auto reply = CallAndWait(Raw(), call);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0).toInt(), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_FALSE(laterHookRan);
    EXPECT_FALSE(QDBusConnection::sessionBus()
                     .interface()
                     ->isServiceRegistered(SessionBusWindowSystem::BusName(window))
                     .value());
    EXPECT_EQ(b.windows.SendMessageA(a.App(), a.add, 40, 2), 42);
}

TEST(OpenWindowSystemTest, PicksTheSessionBusWhenOneIsReachable) {
    const auto windows = OpenWindowSystem();
    EXPECT_NE(dynamic_cast<SessionBusWindowSystem*>(windows.get()), nullptr);
}

}  // namespace
