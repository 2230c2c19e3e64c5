// SPDX-License-Identifier: GPL-3.0-or-later
// main() for the HL7 tests: Qt's core application object (no widgets), then
// GoogleTest.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
