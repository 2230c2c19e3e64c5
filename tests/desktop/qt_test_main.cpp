// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for the session-bus tests: one private bus for the whole run
// (libdbus reads its address once per process), and an exception handler
// that, in place of the record server's error box, notes what the window
// layer caught at its boundary; the tests read what escaped.

#include "common/exception_handler.h"
#include "tests/desktop/bus_test_support.h"
#include "tests/support/private_session_bus.h"

#include <QCoreApplication>

#include <exception>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

void noteEscaped(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        tolvane::testing::EscapedExceptions().push_back(e.what());
    } catch (...) {
        tolvane::testing::EscapedExceptions().push_back("?");
    }
}

}  // namespace

std::vector<std::string>& tolvane::testing::EscapedExceptions() {
    static std::vector<std::string> escaped;
    return escaped;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tolvane::testing::PrivateSessionBus bus;
    QCoreApplication app(argc, argv);
    tolvane::setExceptionHandler(noteEscaped);
    return RUN_ALL_TESTS();
}
