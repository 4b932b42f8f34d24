// SPDX-License-Identifier: GPL-3.0-or-later
// The climates of a fleet's units: each unit's own, and each one a room where
// QM37's default rule (fan on above 4 degrees, off at or below) cycles the fan.
#include "unit-sim/UnitModel.h"

#include <gtest/gtest.h>
#include <set>

namespace qm37::sim
{
namespace
{

TEST(Climate, EveryUnitOfALargeFleetCyclesUnderTheDefaultRuleInARoomOfItsOwn)
{
    constexpr std::uint32_t kFirst = (127u << 24) | (1u << 8) | 1u; // 127.0.1.1
    std::set<std::pair<double, double>> starts;
    for (std::uint32_t seed = kFirst; seed < kFirst + 1000; ++seed) {
        SCOPED_TRACE(seed - kFirst);
        const Climate climate = climateFor(seed);
        UnitModel model(climate);
        const Readings start = model.readings();
        starts.insert({start.sensor1, start.sensor2});
        EXPECT_GT(start.sensor1 - start.sensor2, 0);
        EXPECT_LE(start.sensor1 - start.sensor2, 4) << "QM37 would switch on at once";

        // The fan stays off until sensor 1 is 4 degrees up: within a minute.
        model.setOutput(Output::Fan, false);
        model.advance(60);
        EXPECT_GT(model.readings().sensor1 - model.readings().sensor2, 4);
        // Once on, it brings sensor 1 back under the line, where it goes off.
        model.setOutput(Output::Fan, true);
        model.advance(120);
        EXPECT_LT(model.readings().sensor1 - model.readings().sensor2, 3);
        EXPECT_EQ(model.readings().sensor2, start.sensor2);

        // The same unit reads the same way in every run.
        const Climate again = climateFor(seed);
        EXPECT_EQ(again.start, climate.start);
        EXPECT_EQ(again.warming, climate.warming);
    }
    EXPECT_EQ(starts.size(), 1000u) << "units that start alike";
}

} // namespace
} // namespace qm37::sim
