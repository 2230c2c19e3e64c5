// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/error_box.h"

#include "app/headless.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <mutex>

namespace tolvane {
namespace {

std::mutex sinkMutex;
ErrorSink currentSink;
// Set on the GUI thread once the program is ending.
bool boxesClosed = false;

// The standard error box: a critical message box with an OK button. The
// message also goes to standard error, and on a platform without a screen
// (offscreen, minimal: the headless run) only there, since nobody could
// press OK and the box would wait for ever.
void standardBox(const QString& caption, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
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
        return QStringLiteral("Unknown exception");
    }
}

void reportException(std::exception_ptr error) {
    if (!error) return;
    QString message = exceptionMessage(error);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        std::fprintf(stderr, "%s\n", qPrintable(errorBoxText(message)));
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        try {
            show(message);
        } catch (...) {
            std::fprintf(stderr, "%s\n", qPrintable(errorBoxText(message)));
        }
        return;
    }
    QMetaObject::invokeMethod(
        app, [message] { guarded([&] { show(message); }); }, Qt::QueuedConnection);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportException(std::current_exception());
        return false;
    }
}

}  // namespace tolvane
