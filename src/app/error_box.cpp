// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/error_box.h"

#include "app/headless.h"
#include "common/exception_handler.h"
#include "common/logging.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <mutex>

namespace tolvane {
namespace {

std::mutex sinkMutex;
ErrorSink currentSink;
// Set on the GUI thread once the program is ending.
bool boxesClosed = false;

// The standard error box: a critical message box with an OK button. The
// message is also logged ("<program>: <text>" on standard error), and on a
// platform without a screen (offscreen, minimal: the headless run) only
// there, since nobody could press OK and the box would wait for ever.
void standardBox(const QString& caption, const QString& text) {
    qCCritical(lcApp).noquote() << text;
    if (headlessPlatform() || boxesClosed) return;
    QMessageBox::critical(nullptr, caption, text, QMessageBox::Ok);
}

void show(const QString& message) {
    ErrorSink sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = currentSink;
    }
    const QString caption = errorBoxCaption();
    const QString text = errorBoxText(message);
    if (sink)
        sink(caption, text);
    else
        standardBox(caption, text);
}

}  // namespace

ErrorSink setErrorSink(ErrorSink sink) {
    std::lock_guard lock(sinkMutex);
    std::swap(currentSink, sink);
    return sink;
}

void closeErrorBoxes() {
    boxesClosed = true;
    // Ours are the only message boxes the program shows.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->done(QMessageBox::Ok);
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + u'.';
    return message;
}

QString errorBoxCaption() {
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? QStringLiteral("tolvane") : QFileInfo(path).completeBaseName();
}

QString exceptionMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QCoreApplication::translate("tolvane::ErrorBox", "Unknown exception");
    }
}

void reportException(std::exception_ptr error) {
    if (!error) return;
    QString message = exceptionMessage(error);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qCCritical(lcApp).noquote() << errorBoxText(message);
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        try {
            show(message);
        } catch (...) {
            qCCritical(lcApp).noquote() << errorBoxText(message);
        }
        return;
    }
    QMetaObject::invokeMethod(
        app, [message] { guarded([&] { show(message); }); }, Qt::QueuedConnection);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    installLogFormat();
    setExceptionHandler(reportException);
}

Application::~Application() { setExceptionHandler({}); }

}  // namespace tolvane
