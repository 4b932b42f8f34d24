// SPDX-License-Identifier: GPL-3.0-or-later
// The temperature document's reading lines: which lines carry a reading,
// the value text of one, and the scan for the next one.
#pragma once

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

} // namespace qm37
