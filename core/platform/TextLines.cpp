// SPDX-License-Identifier: GPL-3.0-or-later
// Splitting loaded text into lines.
#include "core/platform/TextLines.h"

#include <algorithm>

namespace qm37
{

namespace
{

std::string_view untilNul(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

// Calls onLine(line) for each line of text, in order.
template <typename OnLine> void forEachLine(std::string_view text, OnLine&& onLine)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto breakAt = std::find_if(text.begin() + pos, text.end(),
                                          [](char c) { return c == '\r' || c == '\n'; });
        const std::size_t end = static_cast<std::size_t>(breakAt - text.begin());
        onLine(text.substr(pos, end - pos));
        if (end == text.size())
            break;
        pos = end + 1;
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
    }
}

} // namespace

std::string normalizeLoadedText(std::string_view bytes)
{
    const std::string_view text = untilNul(bytes);
    std::string result;
    // Every break shrinks or keeps its size; only a missing final break adds one.
    result.reserve(text.size() + 1);
    forEachLine(text, [&result](std::string_view line) {
        result.append(line);
        result += '\n';
    });
    return result;
}

std::vector<std::string> splitLoadedLines(std::string_view bytes)
{
    const std::string_view text = untilNul(bytes);
    std::vector<std::string> lines;
    // At most one line per break, and one after the last: no growing on
    // the way for a text of a million empty lines.
    lines.reserve(std::size_t(std::count_if(text.begin(), text.end(),
                                            [](char c) { return c == '\r' || c == '\n'; })) +
                  1);
    forEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

} // namespace qm37
