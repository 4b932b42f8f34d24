// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/reading/History.h"

#include <algorithm>
#include <charconv>

namespace qm37
{

namespace
{

// Keeps readings in a time-ordered queue, thins them for drawing and writes them as CSV text. add
// maintains the order and the 24-hour limit, and firstAtOrAfter depends on that order for its
// binary search. The index it returns can serve as a bound for pointsForColumns, which also
// expects ascending times. The CSV functions work on a single point and touch no stored history.
std::string shortest(float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

void History::add(const HistoryPoint& point)
{
    // Readings stay in time order. After a clock set back, the readings
    // stamped later than the new one by the clock before the change give
    // way to those taken since: the history before the change stays.
    while (!m_points.empty() && point.msecs < m_points.back().msecs)
        m_points.pop_back();
    m_points.push_back(point);
    // The point just added is never older than its own limit, so the queue cannot become empty
    // here and front() stays valid. A reading exactly 24 hours older is kept.
    while (m_points.front().msecs < point.msecs - kKeptMillis)
        m_points.pop_front();
}

std::size_t History::firstAtOrAfter(std::int64_t msecs) const
{
    // When every reading is earlier, or there are none, the result is size(), one past the last
    // index.
    const auto it =
        std::lower_bound(m_points.begin(), m_points.end(), msecs,
                         [](const HistoryPoint& point, std::int64_t t) { return point.msecs < t; });
    return static_cast<std::size_t>(it - m_points.begin());
}

std::vector<std::size_t> pointsForColumns(const std::deque<HistoryPoint>& points, std::size_t first,
                                          std::size_t last, int columns)
{
    std::vector<std::size_t> kept;
    if (first >= last)
        return kept;
    const std::size_t count = last - first;
    // A column can yield up to six indexes, so thinning starts only above four readings per
    // column: with 100 columns, up to 400 readings are returned whole.
    if (columns <= 0 || count <= static_cast<std::size_t>(columns) * 4) {
        kept.reserve(count);
        for (std::size_t i = first; i < last; ++i)
            kept.push_back(i);
        return kept;
    }
    const std::int64_t t0 = points[first].msecs;
    const std::int64_t span = std::max<std::int64_t>(1, points[last - 1].msecs - t0);
    kept.reserve(static_cast<std::size_t>(columns) * 6);
    std::size_t i = first;
    for (int column = 0; column < columns && i < last; ++column) {
        // Computed from t0 each time, so division remainders do not add up: a span of 1000 over 3
        // columns ends at 333, 666 and 1000. A reading exactly on an end belongs to the earlier
        // column.
        const std::int64_t end = t0 + span * (column + 1) / columns;
        const std::size_t begin = i;
        std::size_t low1 = i, high1 = i, low2 = i, high2 = i;
        while (i < last && (points[i].msecs <= end || column == columns - 1)) {
            if (points[i].sensor1 < points[low1].sensor1)
                low1 = i;
            if (points[i].sensor1 > points[high1].sensor1)
                high1 = i;
            if (points[i].sensor2 < points[low2].sensor2)
                low2 = i;
            if (points[i].sensor2 > points[high2].sensor2)
                high2 = i;
            ++i;
        }
        if (i == begin)
            continue; // an empty column
        // One reading may fill several of these roles. Sorting restores time order and puts equal
        // indexes side by side, so comparing with the last one kept is enough to drop repeats.
        std::size_t chosen[] = {begin, low1, high1, low2, high2, i - 1};
        std::sort(std::begin(chosen), std::end(chosen));
        for (std::size_t index : chosen)
            if (kept.empty() || kept.back() != index)
                kept.push_back(index);
    }
    return kept;
}

std::string historyCsvHeader()
{
    return "time,sensor1,sensor2,difference,fan";
}

std::string historyCsvLine(const HistoryPoint& point, std::string_view isoTime)
{
    std::string line(isoTime);
    line += ',';
    line += shortest(point.sensor1);
    line += ',';
    line += shortest(point.sensor2);
    line += ',';
    // to_string writes the 8-bit difference as a number; appending it directly would add a single
    // character with that code.
    line += std::to_string(point.onDifference);
    line += point.fanOn ? ",on" : ",off";
    return line;
}

} // namespace qm37
