// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/error_box.h"

#include <QByteArray>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Uses the offscreen platform unless one is chosen, so tests need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Made after InitGoogleTest has removed gtest's own flags from argc and argv.
    tolvane::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
