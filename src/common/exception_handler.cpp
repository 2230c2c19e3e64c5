// SPDX-License-Identifier: GPL-3.0-or-later

#include "common/exception_handler.h"

#include "common/logging.h"

#include <mutex>

namespace tolvane {
namespace {

std::mutex handlerMutex;
// The mutex guards only reading and replacing this handler, never calling it.
ExceptionHandler currentHandler;

void logException(std::exception_ptr error) {
    try {
        // Rethrowing is the way to reach what() of an exception held in an exception_ptr.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCCritical(lcApp).noquote() << QString::fromUtf8(e.what());
    } catch (...) {
        qCCritical(lcApp, "Unknown exception");
    }
}

}  // namespace

ExceptionHandler setExceptionHandler(ExceptionHandler handler) {
    std::lock_guard lock(handlerMutex);
    // After the swap, `handler` holds the previous one, which is returned.
    std::swap(currentHandler, handler);
    return handler;
}

void handleException(std::exception_ptr error) noexcept {
    if (!error) return;
    ExceptionHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        // Copied under the lock and called outside it, so a handler that calls setExceptionHandler
        // or handleException does not deadlock, and a replacement during the call does not destroy
        // the running handler.
        handler = currentHandler;
    }
    try {
        if (handler)
            handler(error);
        else
            logException(error);
    } catch (...) {
        // The handler failed in turn: the log is the last place left.
        try {
            // The inner catch keeps the noexcept promise: anything escaping here would call
            // std::terminate.
            logException(error);
        } catch (...) {}
    }
}

}  // namespace tolvane
