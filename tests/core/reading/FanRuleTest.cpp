// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/reading/FanRule.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace qm37
{
namespace
{

TEST(FanDecisionTest, Table)
{
    struct Case {
        float temp1;
        float temp2;
        std::uint8_t difference;
        bool on;
    };
    const Case cases[] = {
        {73.0f, 72.0f, 2, false}, // S = 73, not below 73
        {73.5f, 72.0f, 2, true},
        {70.0f, 70.0f, 0, true}, // S = 69
        {70.0f, 70.0f, 1, false},
        {71.0f, 72.0f, 0, false}, // S = 71: at equality the fan is
                                  // off
        {71.5f, 72.0f, 0, true},
        {150.0f, 70.0f, 80, true}, // S = 149
        {149.0f, 70.0f, 80, false},
        {330.0f, 75.0f, 255, true}, // S = 329
        {329.0f, 75.0f, 255, false},
        {-40.0f, -40.0f, 0, true},
        {-40.0f, -39.0f, 0, false},
        {FLT_MAX, -FLT_MAX, 255, true},
        {-FLT_MAX, FLT_MAX, 0, false},
        {0.0f, 0.0f, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.temp1) + " / " + std::to_string(c.temp2) + " diff " +
                     std::to_string(c.difference));
        EXPECT_EQ(fanShouldBeOn(c.temp1, c.temp2, c.difference), c.on);
    }
}

TEST(FanDecisionTest, ThresholdIsNotRoundedToFloat)
{
    // S = 4 + 16777216 - 1 = 16777219, below 16777220, so the fan is on.
    // Floats are 2 apart there: a sum rounded to float would read 16777220
    // and switch the fan off.
    EXPECT_TRUE(fanShouldBeOn(16777220.0f, 16777216.0f, 4));
    EXPECT_FALSE(fanShouldBeOn(16777218.0f, 16777216.0f, 4));
}

} // namespace
} // namespace qm37
