// SPDX-License-Identifier: GPL-3.0-or-later
// The one place that handles an exception escaping a handler: the creation
// handler, a timer tick, a click, a call from the session bus or a
// connection of the record service. It shows the standard error box and the
// program goes on. Qt does not carry exceptions through signal emission or
// event delivery, so none may reach it: each boundary catches.
//
// - guardedSlot() wraps a slot where it is connected (clicks, ticks), so an
//   exception stops at the slot.
// - guarded() runs code outside the event loop (FormCreate, the entry) under
//   the same handling.
// - reportException() may be called from any thread (the record service's io
//   thread); the box is shown on the GUI thread. Application makes it the
//   handler of exceptions the libraries catch at their own boundaries
//   (common/exception_handler.h).
#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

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

// A slot for connect() that runs `slot` on `object` under guarded(): an
// exception escaping it is reported at the slot and goes no further.
template <class T, class... Args>
auto guardedSlot(T* object, void (T::*slot)(Args...)) {
    return [object, slot](Args... args) { guarded([&] { (object->*slot)(args...); }); };
}

// The same for a functor taking no arguments.
template <class F>
auto guardedSlot(F f) {
    return [f = std::move(f)] { guarded(f); };
}

// The application object: installs the log format (common/logging.h) and
// makes the error box the handler of exceptions caught at the libraries'
// boundaries, until it is destroyed.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;
};

}  // namespace tolvane
