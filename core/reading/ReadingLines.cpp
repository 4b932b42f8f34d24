// SPDX-License-Identifier: GPL-3.0-or-later
// Reading lines of the temperature document.
#include "core/reading/ReadingLines.h"

#include <algorithm>

namespace qm37
{

bool isReadingLine(std::string_view line)
{
    return line.substr(0, kReadingLineTag.size()) == kReadingLineTag;
}

std::string extractReadingText(std::string_view line)
{
    // A value text lies within columns 9 to 255, so it holds at most 247
    // characters. We stop at the first "<", at the end of the line or after
    // column 255, whichever comes first: a line with no "<" gives the rest of
    // the line (capped at column 255), and a line whose first "<" lies beyond
    // column 255 gives columns 9 to 255.
    const std::size_t first = kReadingLineTag.size();
    if (line.size() <= first)
        return {};
    const std::string_view window = line.substr(first, kLastValueColumn - first);
    return std::string(window.substr(0, window.find('<')));
}

std::optional<int> findReadingLine(const std::vector<std::string>& lines, int from)
{
    const int count = static_cast<int>(lines.size());
    for (int i = std::max(from, 0); i < count; ++i) {
        if (isReadingLine(lines[static_cast<std::size_t>(i)]))
            return i;
    }
    return std::nullopt;
}

} // namespace qm37
