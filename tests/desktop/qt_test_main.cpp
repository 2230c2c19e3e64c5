// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for the session-bus tests: one private bus for the whole run
// (libdbus reads its address once per process) and a QCoreApplication that,
// as the record server's application does, keeps an exception escaping an
// event handler out of the event loop; the tests read what escaped.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <exception>
#include <stdexcept>

#include "bus_test_support.h"
#include "private_session_bus.h"

namespace {

class Application : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            desktop_test::EscapedExceptions().push_back(e.what());
        } catch (...) {
            desktop_test::EscapedExceptions().push_back("?");
        }
        return false;
    }
};

}  // namespace

std::vector<std::string>& desktop_test::EscapedExceptions() {
    static std::vector<std::string> escaped;
    return escaped;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tolvane_test::PrivateSessionBus bus;
    Application app(argc, argv);
    return RUN_ALL_TESTS();
}
