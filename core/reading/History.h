// SPDX-License-Identifier: GPL-3.0-or-later
// The readings of the last 24 hours: each completed reading with its time,
// both values, the differences in force and the fan command it sent; and
// what a chart of them needs (a range of time, and the points worth drawing
// for a given width) and what a CSV line of one says.
#pragma once

#include "core/reading/FanRule.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace qm37
{

// One completed reading; 24 bytes, so a day of readings every 900 ms (under
// 100,000) stays under 2.5 MB.
struct HistoryPoint {
    std::int64_t msecs = 0; // milliseconds since 1970-01-01 UTC
    float sensor1 = 0;
    float sensor2 = 0;
    std::uint8_t onDifference = 0;
    std::uint8_t offDifference = 0;
    bool bandInForce = false; // offDifference applies (it stood below the on-difference)
    bool fanOn = false;

    // Sensor 2 + the difference − 1: above it the fan turns on.
    double onThreshold() const { return qm37::onThreshold(sensor2, onDifference); }
    // Sensor 2 + the off-difference − 1: at or below it a running fan turns
    // off (only while the band is in force).
    double offThreshold() const { return qm37::onThreshold(sensor2, offDifference); }
};

class History
{
  public:
    static constexpr std::int64_t kKeptMillis = 24LL * 60 * 60 * 1000;

    // Adds a reading; readings older than 24 hours before it go, and so do
    // readings stamped later than it (the clock was set back over them).
    void add(const HistoryPoint& point);

    const std::deque<HistoryPoint>& points() const { return m_points; }
    std::size_t size() const { return m_points.size(); }

    // The index of the first reading at or after msecs.
    std::size_t firstAtOrAfter(std::int64_t msecs) const;

  private:
    std::deque<HistoryPoint> m_points;
};

// Of the readings from index first up to last (exclusive), the indexes worth
// drawing in columns columns: in each column the first and last reading and
// those where either sensor is lowest or highest, in time order. A line
// through them looks like the line through all of them at that width.
std::vector<std::size_t> pointsForColumns(const std::deque<HistoryPoint>& points, std::size_t first,
                                          std::size_t last, int columns);

// The CSV file's first line, and a reading's line (time: its ISO 8601 text
// with the offset). Numbers are written with a full stop, whatever the
// locale, in their shortest exact form.
std::string historyCsvHeader();
std::string historyCsvLine(const HistoryPoint& point, std::string_view isoTime);

} // namespace qm37
