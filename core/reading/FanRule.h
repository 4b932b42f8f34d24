// SPDX-License-Identifier: GPL-3.0-or-later
// The difference rule the fan follows: on when sensor 1 is warmer than
// sensor 2 by more than the difference less one degree. FanControl applies
// it after each reading; the history draws its threshold.
#pragma once

#include <cstdint>

namespace qm37
{

// Sensor 2 + the difference - 1: above it sensor 1 is warmer by more than the
// difference less one degree. Formed in double: rounding the sum to a float
// could move a reading across it.
inline double onThreshold(float temp2, std::uint8_t difference)
{
    return static_cast<double>(difference) + static_cast<double>(temp2) - 1.0;
}

// The fan decision for sensor readings temp1 and temp2: off when
// onDifference + temp2 - 1 >= temp1, on otherwise. So the fan runs exactly
// when sensor 1 is warmer by more than the difference less one degree.
inline bool fanShouldBeOn(float temp1, float temp2, std::uint8_t onDifference)
{
    return !(onThreshold(temp2, onDifference) >= static_cast<double>(temp1));
}

} // namespace qm37
