// SPDX-License-Identifier: GPL-3.0-or-later
// main() for tests of the engine: one core application object for the whole
// run, no window.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
