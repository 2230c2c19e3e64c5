// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/tolvane-demo/screenshot.h"

#include "app/servermain.h"
#include "common/error.h"
#include "desktop/in_process_desktop.h"
#include "tools/skype-standin/skype_standin.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace tolvane {

QString pageFileName(const QString& caption) { return caption.toLower().replace(u' ', u'-') + QStringLiteral(".png"); }

namespace {
// An XDG directory variable pointed at a temporary directory while it lives.
class FreshXdgHome {
public:
    explicit FreshXdgHome(const char* variable)
        : variable_(variable), previous_(qgetenv(variable)), had_(qEnvironmentVariableIsSet(variable)) {
        if (!dir_.isValid()) throw Error("Cannot create a temporary directory");
        qputenv(variable_, dir_.path().toLocal8Bit());
    }
    ~FreshXdgHome() {
        if (had_)
            qputenv(variable_, previous_);
        else
            qunsetenv(variable_);
    }

private:
    const char* variable_;
    QTemporaryDir dir_;
    QByteArray previous_;
    bool had_;
};

// Runs the event loop until `done` or ten seconds.
bool settle(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The id of the call the stand-in reported ringing, from its lines.
QString ringingCall(const std::vector<std::string>& lines) {
    static const QRegularExpression ringing(QStringLiteral("^>> CALL (\\d+) STATUS RINGING$"));
    for (const std::string& line : lines) {
        const QRegularExpressionMatch m = ringing.match(QString::fromStdString(line));
        if (m.hasMatch()) return m.captured(1);
    }
    return QString();
}
}  // namespace

void renderWindowPages(const QString& directory) {
    FreshXdgHome home("XDG_DATA_HOME");
    // Nor the configuration: no HL7 receiver, so nothing is sent and the
    // pictures are the same everywhere.
    FreshXdgHome config("XDG_CONFIG_HOME");
    desktop::InProcessDesktop desk;
    desktop::InProcessWindowSystem windows(desk);
    desktop::InProcessWindowSystem clientWindows(desk);
    QObject scheduled;  // the stand-in's pending work ends with it
    std::vector<std::string> lines;
    phone::SkypeStandin client(
        clientWindows, phone::StandinOptions{},
        [&scheduled](std::chrono::milliseconds delay, std::function<void()> task) {
            QTimer::singleShot(delay, &scheduled, std::move(task));
        },
        [&lines](const std::string& line) { lines.push_back(line); });

    // The call's duration in the picture: 1:23, whenever it is drawn.
    const auto start = std::chrono::steady_clock::now();
    auto shown = start;
    ServerSettings settings;
    settings.port = 0;
    settings.windows = &windows;
    settings.clock = [&shown] { return shown; };
    TfrmServer window(settings);
    window.show();
    window.Timer1Timer();

    window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    window.findChild<QComboBox*>(QStringLiteral("ComboBox2"))->setEditText(QStringLiteral("echo123"));
    settle([&] { return window.skypeControl().Attached(); });
    window.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    settle([&] { return !ringingCall(lines).isEmpty(); });
    const QString call = ringingCall(lines);
    if (call.isEmpty() || !client.SendToAttached(("CALL " + call + " STATUS INPROGRESS").toStdString()))
        throw Error("The Skype client stand-in did not take the call");
    // The status line counts on its own from here.
    shown = start + std::chrono::seconds(83);
    const auto* line = window.findChild<QLabel*>(QStringLiteral("Label8"));
    settle([&] { return line->text().contains(QLatin1String("1:23")); });
    window.Timer1Timer();

    QDir().mkpath(directory);
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        // Named by the page's English caption in every language.
        static const QHash<QString, QString> kCaptions{
            {QStringLiteral("TabSheet2"), QStringLiteral("Patient Information")},
            {QStringLiteral("TabSheet1"), QStringLiteral("Skype Control")},
            {QStringLiteral("TabSheet3"), QStringLiteral("Settings")}};
        const QString caption = kCaptions.value(pages->widget(i)->objectName(), pages->tabText(i));
        const QString path = QDir(directory).filePath(pageFileName(caption));
        if (!window.grab().save(path, "PNG")) throw Error(("Cannot create file " + path).toStdString());
    }
}

}  // namespace tolvane
