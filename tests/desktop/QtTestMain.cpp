// Test main for the session-bus tests: one private bus for the whole run
// (libdbus reads its address once per process) and a QCoreApplication.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "PrivateSessionBus.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tolvane_test::PrivateSessionBus bus;
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
