// SPDX-License-Identifier: GPL-3.0-or-later
// The temperature document's reading lines: which lines carry a reading,
// the value text of one, the scan for the next one, and the fan decision
// that two readings lead to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm37
{

// The eight characters a reading line begins with, byte for byte.
inline constexpr std::string_view kReadingLineTag = "<Temper>";

// The last column (counted from 1) a value text may reach.
inline constexpr std::size_t kLastValueColumn = 255;

// True when the line's first eight characters are exactly "<Temper>".
bool isReadingLine(std::string_view line);

// The value text of a reading line: from column 9 up to, not including, the
// first "<". The first eight characters are not checked.
std::string extractReadingText(std::string_view line);

// The index of the first reading line in lines at or after from (a negative
// from starts at 0); nullopt when there is none.
std::optional<int> findReadingLine(const std::vector<std::string>& lines, int from);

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
bool fanShouldBeOn(float temp1, float temp2, std::uint8_t onDifference);

} // namespace qm37
