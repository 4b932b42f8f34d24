// SPDX-License-Identifier: GPL-3.0-or-later
// main() for tests that need Qt: one application object for the whole run,
// the program's own, offscreen unless the environment says otherwise.
#include "app/toolkit/Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qm37::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
