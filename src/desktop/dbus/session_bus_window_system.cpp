// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop/dbus/session_bus_window_system.h"

#include "common/error.h"
#include "common/exception_handler.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <malloc.h>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace tolvane::desktop {

namespace {

const QString kPath = QStringLiteral("/org/tolvane/Window");
const QString kInterface = QStringLiteral("org.tolvane.Window1");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kLimitsExceeded = QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kCopyData = QStringLiteral("CopyData");
const QString kSend = QStringLiteral("Send");
const QString kWindowPrefix = QStringLiteral("org.tolvane.Window.W");
// Every window name, as a name-owner watch (arg0namespace='org.tolvane.Window').
const QString kWindowNames = QStringLiteral("org.tolvane.Window*");
constexpr qsizetype kMaxCopyData = 1024 * 1024;
constexpr int kNameAttempts = 32;

HWND RandomHandle() {
    for (;;) {
        const auto handle = QRandomGenerator::global()->bounded(1u, 0x80000000u);
        if (handle != HWND_BROADCAST) return handle;
    }
}

}  // namespace

// Serves /org/tolvane/Window on one window's connection.
class SessionBusWindowSystem::Endpoint : public QDBusVirtualObject {
public:
    Endpoint(SessionBusWindowSystem* system, HWND handle, QDBusConnection connection)
        : system_(system), handle_(handle), connection_(std::move(connection)) {
        // Owner changes come on this same connection, so the daemon puts each
        // one ahead of any later call it routes here: by the time a call from
        // a window's old owner is handled, its cached ownership is gone.
        auto* watcher =
            new QDBusServiceWatcher(kWindowNames, connection_, QDBusServiceWatcher::WatchForOwnerChange, this);
        QObject::connect(
            watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& name, const QString&, const QString& newOwner) { OwnerChanged(name, newOwner); });
    }

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.tolvane.Window1\">"
            "<method name=\"Send\"><arg name=\"message\" type=\"s\" direction=\"in\"/>"
            "<arg name=\"wParam\" type=\"u\" direction=\"in\"/>"
            "<arg name=\"lParam\" type=\"i\" direction=\"in\"/>"
            "<arg name=\"result\" type=\"i\" direction=\"out\"/></method>"
            "<method name=\"CopyData\"><arg name=\"wParam\" type=\"u\" direction=\"in\"/>"
            "<arg name=\"dwData\" type=\"u\" direction=\"in\"/>"
            "<arg name=\"data\" type=\"ay\" direction=\"in\"/>"
            "<arg name=\"result\" type=\"i\" direction=\"out\"/></method>"
            "<signal name=\"Broadcast\"><arg name=\"message\" type=\"s\"/>"
            "<arg name=\"wParam\" type=\"u\"/><arg name=\"lParam\" type=\"i\"/></signal>"
            "</interface>");
    }

    // True while a call to this window is being handled.
    bool Serving() const { return serving_ > 0; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        ++serving_;
        const bool handled = Handle(message);
        --serving_;
        return handled;
    }

private:
    bool Handle(const QDBusMessage& message) {
        // Introspection and the other standard interfaces are QtDBus's.
        if (!message.interface().isEmpty() && message.interface() != kInterface) return false;
        if (!system_) return Fail(message, kUnknownMethod, QStringLiteral("The window is gone"));
        const QString member = message.member();
        if (member == kCopyData) return HandleCopyData(message);
        if (member == kSend) return HandleSend(message);
        return Fail(message, kUnknownMethod, QStringLiteral("No such method"));
    }

    bool Fail(const QDBusMessage& message, const QString& name, const QString& text) {
        connection_.send(message.createErrorReply(name, text));
        return true;
    }

    void Reply(const QDBusMessage& message, LRESULT result) {
        connection_.send(message.createReply(QVariant::fromValue(static_cast<qint32>(result))));
    }

    bool HandleSend(const QDBusMessage& message) {
        if (message.signature() != QLatin1String("sui"))
            return Fail(message, kInvalidArgs, QStringLiteral("Send takes (s message, u wParam, i lParam)"));
        const auto args = message.arguments();
        const QString name = args.at(0).toString();
        const auto found = system_->messages_.Find(name.toStdString());
        if (!found.wellFormed) return Fail(message, kInvalidArgs, QStringLiteral("Not a message name: ") + name);
        // WM_COPYDATA carries a pointer; its data comes by CopyData only.
        if (found.msg == WM_COPYDATA)
            return Fail(message, kInvalidArgs, QStringLiteral("WM_COPYDATA goes by CopyData"));
        // A registered name this program does not know reaches no window, as on Windows.
        if (!found.msg) {
            Reply(message, 0);
            return true;
        }
        Reply(message, system_->DeliverFromBus(handle_, *found.msg, args.at(1).toUInt(), args.at(2).toInt()));
        return true;
    }

    bool HandleCopyData(const QDBusMessage& message) {
        if (message.signature() != QLatin1String("uuay"))
            return Fail(message, kInvalidArgs, QStringLiteral("CopyData takes (u wParam, u dwData, ay data)"));
        const auto args = message.arguments();
        const WPARAM sender = args.at(0).toUInt();
        const quint32 dwData = args.at(1).toUInt();
        const QByteArray data = args.at(2).toByteArray();
        if (data.size() > kMaxCopyData)
            return Fail(message, kLimitsExceeded, QStringLiteral("CopyData carries at most 1 MiB"));

        // wParam names the sending window: only its owner may send in its name.
        // A cached owner answers at once; anything else asks the daemon, so a
        // name taken since the last owner change still gets through.
        if (const auto known = owners_.find(sender); known != owners_.end() && known->second == message.service()) {
            DeliverCopyData(message, sender, dwData, data);
            return true;
        }
        message.setDelayedReply(true);
        auto* watcher = new QDBusPendingCallWatcher(
            connection_.interface()->asyncCall(QStringLiteral("GetNameOwner"), BusName(sender)), this);
        const quint64 changesBefore = ownerChanges_;
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, message, sender, dwData, data, changesBefore](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             QDBusPendingReply<QString> owner = *w;
                             if (!system_ || owner.isError() || owner.value() != message.service()) {
                                 Reply(message, 0);
                                 return;
                             }
                             // An owner change handled meanwhile may be newer than this answer.
                             if (ownerChanges_ == changesBefore) owners_[sender] = owner.value();
                             ++serving_;
                             DeliverCopyData(message, sender, dwData, data);
                             --serving_;
                         });
        return true;
    }

    void DeliverCopyData(const QDBusMessage& message, WPARAM sender, quint32 dwData, const QByteArray& data) {
        COPYDATASTRUCT cds;
        cds.dwData = dwData;
        cds.cbData = static_cast<std::uint32_t>(data.size());
        cds.lpData = data.constData();
        Reply(message, system_->DeliverFromBus(handle_, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&cds)));
    }

    void OwnerChanged(const QString& name, const QString& newOwner) {
        ++ownerChanges_;
        // Only names in the exact form BusName gives can be a window's.
        bool ok = false;
        const HWND handle = name.mid(kWindowPrefix.size()).toUInt(&ok, 16);
        if (!ok || name != BusName(handle)) return;
        const auto known = owners_.find(handle);
        if (known == owners_.end()) return;
        if (newOwner.isEmpty())
            owners_.erase(known);
        else
            known->second = newOwner;
    }

    QPointer<SessionBusWindowSystem> system_;
    HWND handle_;
    QDBusConnection connection_;
    // Window handle -> unique name of its owner, entered only as the daemon
    // confirmed it for a caller; negative answers are never kept.
    std::unordered_map<HWND, QString> owners_;
    quint64 ownerChanges_ = 0;
    int serving_ = 0;
};

struct SessionBusWindowSystem::Window {
    HWND handle = 0;
    QString connectionName;
    QDBusConnection connection{QString()};
    Endpoint* endpoint = nullptr;  // deleted later: it may be serving the call that closes it
    std::shared_ptr<WindowProc> proc;
};

QString SessionBusWindowSystem::BusName(HWND window) { return QString::asprintf("org.tolvane.Window.W%08X", window); }

namespace {

// By the time a call is refused for its size, the bus library and QtDBus
// have each copied its data. glibc raises its mmap threshold after freeing
// such a block, so the next ones come from the heap and stay there: a peer
// sending a few oversized calls would grow the program for good. A fixed
// threshold at the largest call taken keeps every oversized block mapped,
// and freeing returns it. No lower: smaller blocks made and freed all the
// time (the SIP library's parser takes about 270 KiB a message) would each
// be mapped, faulted in and unmapped again.
void KeepLargeBlocksMapped() {
    // The fixed threshold fixes the trim threshold too, at 128 KiB: freeing
    // one of those blocks at the top of the heap would hand it back, and the
    // next would take it again. Keep a few of them.
    static const bool once = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMaxCopyData)) &&
                             mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kMaxCopyData));
    (void)once;
}

}  // namespace

SessionBusWindowSystem::SessionBusWindowSystem(QObject* parent) : QObject(parent) {
    KeepLargeBlocksMapped();
    appWindow_ = AddWindow([this](UINT msg, WPARAM w, LPARAM l) { return HandleApplicationMessage(msg, w, l); });
    if (appWindow_ == 0) throw tolvane::Error("the D-Bus session bus is not reachable");
    auto& app = *windows_.at(appWindow_);
    if (!app.connection.connect(QString(), kPath, kInterface, QStringLiteral("Broadcast"), this,
                                SLOT(OnBroadcast(QDBusMessage)))) {
        CloseWindow(app);
        throw tolvane::Error("cannot listen for window broadcasts on the session bus");
    }
    auto* presence =
        new QDBusServiceWatcher(kWindowNames, app.connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(presence, &QDBusServiceWatcher::serviceOwnerChanged, this, &SessionBusWindowSystem::OnWindowOwnerChanged);
}

SessionBusWindowSystem::~SessionBusWindowSystem() {
    for (auto& [handle, window] : windows_) {
        // One that is handling the call that destroys us still has to return.
        if (window->endpoint && !window->endpoint->Serving()) delete std::exchange(window->endpoint, nullptr);
        CloseWindow(*window);
    }
}

HWND SessionBusWindowSystem::AddWindow(WindowProc proc) {
    static std::uint64_t serial = 0;
    auto window = std::make_unique<Window>();
    window->connectionName = QStringLiteral("tolvane-window-%1-%2").arg(reinterpret_cast<quintptr>(this)).arg(++serial);
    window->connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, window->connectionName);
    if (!window->connection.isConnected()) {
        QDBusConnection::disconnectFromBus(window->connectionName);
        return 0;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const HWND handle = RandomHandle();
        if (windows_.count(handle)) continue;
        if (!window->connection.registerService(BusName(handle))) continue;
        window->handle = handle;
        break;
    }
    if (window->handle == 0) {
        QDBusConnection::disconnectFromBus(window->connectionName);
        return 0;
    }
    window->endpoint = new Endpoint(this, window->handle, window->connection);
    window->connection.registerVirtualObject(kPath, window->endpoint);
    window->proc = std::make_shared<WindowProc>(std::move(proc));
    const HWND handle = window->handle;
    windows_.emplace(handle, std::move(window));
    return handle;
}

void SessionBusWindowSystem::CloseWindow(Window& window) {
    if (!watches_.empty()) closing_.insert(window.handle);
    window.connection.unregisterObject(kPath);
    window.connection.unregisterService(BusName(window.handle));
    QDBusConnection::disconnectFromBus(window.connectionName);
    if (window.endpoint) window.endpoint->deleteLater();
    window.endpoint = nullptr;
}

UINT SessionBusWindowSystem::RegisterWindowMessageA(std::string_view name) { return messages_.Register(name); }

HWND SessionBusWindowSystem::ApplicationWindow() const { return appWindow_; }

HookId SessionBusWindowSystem::InstallHook(MessageHook hook) { return hooks_.Install(std::move(hook)); }

void SessionBusWindowSystem::RemoveHook(HookId id) { hooks_.Remove(id); }

HWND SessionBusWindowSystem::CreateWindowA(WindowProc proc) { return AddWindow(std::move(proc)); }

void SessionBusWindowSystem::DestroyWindow(HWND window) {
    if (window == appWindow_) return;
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    auto closing = std::move(it->second);
    windows_.erase(it);
    CloseWindow(*closing);
}

LRESULT SessionBusWindowSystem::SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (window == HWND_BROADCAST) {
        DeliverToAll(msg, wParam, lParam);
        const QString name = QString::fromStdString(messages_.WireName(msg));
        // WM_COPYDATA's data cannot ride on a signal; it stays local.
        if (!name.isEmpty() && msg != WM_COPYDATA) {
            auto signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Broadcast"));
            signal << name << static_cast<quint32>(wParam) << static_cast<qint32>(lParam);
            windows_.at(appWindow_)->connection.send(signal);
        }
        return 0;
    }
    if (windows_.count(window)) return Deliver(window, msg, wParam, lParam);
    return SendRemote(window, msg, wParam, lParam);
}

LRESULT SessionBusWindowSystem::SendRemote(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (window == 0 || window >= 0x80000000u) return 0;
    QDBusMessage call;
    // The call goes out on the connection of the window it names as sender,
    // when that is ours, so the receiver's ownership check passes.
    QDBusConnection connection = windows_.at(appWindow_)->connection;
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (cds == nullptr || cds->cbData > kMaxCopyData || (cds->cbData > 0 && cds->lpData == nullptr)) return 0;
        if (auto own = windows_.find(wParam); own != windows_.end()) connection = own->second->connection;
        call = QDBusMessage::createMethodCall(BusName(window), kPath, kInterface, kCopyData);
        call << static_cast<quint32>(wParam) << static_cast<quint32>(cds->dwData)
             << QByteArray(static_cast<const char*>(cds->lpData), static_cast<qsizetype>(cds->cbData));
    } else {
        const QString name = QString::fromStdString(messages_.WireName(msg));
        if (name.isEmpty()) return 0;
        call = QDBusMessage::createMethodCall(BusName(window), kPath, kInterface, kSend);
        call << name << static_cast<quint32>(wParam) << static_cast<qint32>(lParam);
    }
    call.setAutoStartService(false);

    // Wait for the answer while still serving calls to our own windows, so
    // two programs sending to each other at once do not deadlock.
    QDBusPendingCallWatcher watcher(connection.asyncCall(call, sendTimeoutMs_));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        if (!watcher.isFinished()) loop.exec();
    }
    QDBusPendingReply<qint32> reply = watcher;
    if (reply.isError() || !reply.isValid()) return 0;
    return reply.value();
}

void SessionBusWindowSystem::ProcessMessages() { QCoreApplication::processEvents(); }

HookId SessionBusWindowSystem::WatchPresence(PresenceWatch watch) {
    const HookId id = nextWatch_++;
    watches_.emplace(id, std::make_shared<PresenceWatch>(std::move(watch)));
    return id;
}

void SessionBusWindowSystem::UnwatchPresence(HookId id) { watches_.erase(id); }

void SessionBusWindowSystem::OnWindowOwnerChanged(const QString& name, const QString& oldOwner,
                                                  const QString& newOwner) {
    bool ok = false;
    const HWND handle = name.mid(kWindowPrefix.size()).toUInt(&ok, 16);
    // Only names in the exact form BusName gives are windows; ours are not told.
    if (!ok || name != BusName(handle)) return;
    if (closing_.erase(handle) || windows_.count(handle) || IsOwnSender(newOwner) || IsOwnSender(oldOwner)) return;
    // A name passed straight from one owner to another is a window that went
    // and one that came.
    const QPointer<SessionBusWindowSystem> alive(this);
    for (const bool present : {false, true}) {
        if ((present ? newOwner : oldOwner).isEmpty()) continue;
        std::vector<std::pair<HookId, std::shared_ptr<PresenceWatch>>> watches(watches_.begin(), watches_.end());
        for (const auto& [id, watch] : watches) {
            if (!alive) return;
            if (watches_.contains(id)) (*watch)(handle, present);
        }
    }
}

LRESULT SessionBusWindowSystem::Deliver(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto it = windows_.find(window);
    if (it == windows_.end()) return 0;
    // Keep the procedure alive even if the window goes away while it runs.
    auto proc = it->second->proc;
    return (*proc)(msg, wParam, lParam);
}

LRESULT SessionBusWindowSystem::DeliverFromBus(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        return Deliver(window, msg, wParam, lParam);
    } catch (...) {
        // Not through the bus library, which cannot pass it on: the caller
        // gets 0, and the program's exception handler takes it once this
        // call is answered. Nothing here touches `this`, which the failed
        // handling may have destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [error = std::current_exception()] { tolvane::handleException(error); },
            Qt::QueuedConnection);
        return 0;
    }
}

void SessionBusWindowSystem::DeliverToAll(UINT msg, WPARAM wParam, LPARAM lParam) {
    std::vector<HWND> targets;
    for (const auto& [handle, window] : windows_) targets.push_back(handle);
    for (HWND handle : targets) Deliver(handle, msg, wParam, lParam);
}

LRESULT SessionBusWindowSystem::HandleApplicationMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage message{msg, wParam, lParam, 0};
    return hooks_.Offer(message) ? message.Result : 0;
}

void SessionBusWindowSystem::OnBroadcast(const QDBusMessage& message) {
    if (IsOwnSender(message.service()) || message.signature() != QLatin1String("sui")) return;
    const auto args = message.arguments();
    const auto found = messages_.Find(args.at(0).toString().toStdString());
    if (!found.msg || *found.msg == WM_COPYDATA) return;
    // Each window once, as DeliverToAll does, but a window whose handling
    // fails (or destroys this program) does not keep it from the others.
    const QPointer<SessionBusWindowSystem> alive(this);
    std::vector<HWND> targets;
    for (const auto& [handle, window] : windows_) targets.push_back(handle);
    for (HWND handle : targets) {
        if (!alive) return;
        DeliverFromBus(handle, *found.msg, args.at(1).toUInt(), args.at(2).toInt());
    }
}

bool SessionBusWindowSystem::IsOwnSender(const QString& uniqueName) const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [&](const auto& entry) { return entry.second->connection.baseService() == uniqueName; });
}

}  // namespace tolvane::desktop
