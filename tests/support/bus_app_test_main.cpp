// SPDX-License-Identifier: GPL-3.0-or-later
// main() of the window tests that need a session bus of their own: the
// bus comes first, since libdbus reads its address once per process.

#include "app/error_box.h"
#include "tests/support/private_session_bus.h"

#include <QByteArray>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    tolvane::testing::PrivateSessionBus bus;
    tolvane::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
