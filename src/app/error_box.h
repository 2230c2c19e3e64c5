// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that handles an exception escaping a handler: the creation
// handler, a timer tick, a click, or a connection of the record service. It
// shows the standard error box and the program goes on; no exception reaches
// Qt's event loop.
//
// - Application::notify() catches whatever escapes the delivery of an event
//   (ticks, clicks and every other handler run from the event loop).
// - guarded() runs code outside the event loop (FormCreate, the entry) under
//   the same handling.
// - reportException() may be called from any thread (the record service's io
//   thread); the box is shown on the GUI thread.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

namespace tolvane {

// Shows one error: caption and text as the standard error box has them.
using ErrorSink = std::function<void(const QString& caption, const QString& text)>;

// Replaces the error box (tests install a recorder); an empty sink restores
// the standard box. Returns the previous sink. The standard box also writes
// the message to standard error, and on the offscreen platform (headless)
// writes it only there.
ErrorSink setErrorSink(ErrorSink sink);

// Closes the standard error boxes that are open and shows no more of them
// (their messages still go to standard error): the program is ending.
void closeErrorBoxes();

// The box's text: the message, with a full stop appended when its last
// character sorts after the full stop.
QString errorBoxText(const QString& message);

// The box's caption: no application title is set, so the executable's base
// name.
QString errorBoxCaption();

// The message of an exception: what() (UTF-8) of a std::exception,
// otherwise a fixed text.
QString exceptionMessage(std::exception_ptr error);

// Shows the exception in the error box (through the sink). Any thread.
void reportException(std::exception_ptr error);

// Runs f; an exception that escapes it is reported and goes no further.
template <class F>
void guarded(F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
        reportException(std::current_exception());
    }
}

// The application object: QApplication whose event delivery reports an
// escaping exception instead of letting it into the event loop.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tolvane
