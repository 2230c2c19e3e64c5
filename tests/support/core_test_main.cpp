// SPDX-License-Identifier: GPL-3.0-or-later
// main() of the test programs without widgets: Qt's core application object,
// then GoogleTest.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
