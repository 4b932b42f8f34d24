// SPDX-License-Identifier: GPL-3.0-or-later
// The last 24 hours of readings: what is kept, what a chart draws of them,
// and their CSV lines.
#include "core/reading/History.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>

namespace qm37
{
namespace
{

constexpr std::int64_t kSecond = 1000;

HistoryPoint at(std::int64_t msecs, float sensor1 = 70, float sensor2 = 68)
{
    HistoryPoint point;
    point.msecs = msecs;
    point.sensor1 = sensor1;
    point.sensor2 = sensor2;
    return point;
}

TEST(HistoryTest, KeepsTheLast24HoursInTimeOrder)
{
    History history;
    const std::int64_t start = 1'765'800'000'000;
    for (std::int64_t t = 0; t <= History::kKeptMillis + 10 * kSecond; t += 900)
        history.add(at(start + t));
    EXPECT_LE(history.size(), 96'002u) << "a day at one reading per 900 ms";
    EXPECT_GE(history.points().front().msecs, history.points().back().msecs - History::kKeptMillis);
    // Nine readings back, and the newest: ten.
    EXPECT_EQ(history.firstAtOrAfter(history.points().back().msecs - 9 * 900), history.size() - 10);
    EXPECT_EQ(history.firstAtOrAfter(0), 0u);
    EXPECT_EQ(history.firstAtOrAfter(history.points().back().msecs + 1), history.size());

    // A clock set back by an hour keeps the readings before the new time;
    // those stamped after it give way, and order holds.
    const std::size_t before = history.size();
    const std::int64_t back = history.points().back().msecs - 60 * 60 * kSecond;
    history.add(at(back));
    EXPECT_EQ(history.size(), before - 4000 + 1) << "an hour of readings every 900 ms gave way";
    EXPECT_EQ(history.points().back().msecs, back);
    EXPECT_TRUE(std::is_sorted(
        history.points().begin(), history.points().end(),
        [](const HistoryPoint& a, const HistoryPoint& b) { return a.msecs < b.msecs; }));
}

TEST(HistoryTest, ForAChartKeepsEachColumnsExtremesAndFewPoints)
{
    History history;
    // 100,000 readings of two slow waves with a spike in the middle, within
    // a day.
    for (int i = 0; i < 100'000; ++i)
        history.add(at(i * 800, 70 + 10 * std::sin(i / 5000.0f) + (i == 50'000 ? 30 : 0),
                       65 + 5 * std::cos(i / 7000.0f)));
    const auto& points = history.points();
    const int columns = 800;
    const std::vector<std::size_t> kept = pointsForColumns(points, 0, points.size(), columns);

    EXPECT_LE(kept.size(), 6u * columns);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_EQ(kept.front(), 0u);
    EXPECT_EQ(kept.back(), points.size() - 1);
    // The spike, and each sensor's lowest and highest, are never dropped.
    EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), 50'000u));
    for (auto member : {&HistoryPoint::sensor1, &HistoryPoint::sensor2}) {
        const auto [low, high] = std::minmax_element(
            points.begin(), points.end(), [member](const HistoryPoint& a, const HistoryPoint& b) {
                return a.*member < b.*member;
            });
        float keptLow = 1e9f;
        float keptHigh = -1e9f;
        for (std::size_t i : kept) {
            keptLow = std::min(keptLow, points[i].*member);
            keptHigh = std::max(keptHigh, points[i].*member);
        }
        EXPECT_EQ(keptLow, (*low).*member);
        EXPECT_EQ(keptHigh, (*high).*member);
    }

    // Few points are all kept; an empty range keeps none.
    EXPECT_EQ(pointsForColumns(points, 10, 20, columns).size(), 10u);
    EXPECT_TRUE(pointsForColumns(points, 5, 5, columns).empty());
}

TEST(HistoryTest, ThresholdsFollowTheDifferences)
{
    HistoryPoint point = at(0, 75.5f, 70.0f);
    point.onDifference = 5;
    point.offDifference = 2;
    EXPECT_DOUBLE_EQ(point.onThreshold(), 74.0);
    EXPECT_DOUBLE_EQ(point.offThreshold(), 71.0);
}

TEST(HistoryTest, CsvLinesUseAFullStopWhateverTheLocale)
{
    HistoryPoint point = at(0, 75.5f, 70.0f);
    point.onDifference = 5;
    point.fanOn = true;
    EXPECT_EQ(historyCsvHeader(), "time,sensor1,sensor2,difference,fan");
    const std::string expected = "2026-12-15T14:03:22.123+01:00,75.5,70,5,on";
    EXPECT_EQ(historyCsvLine(point, "2026-12-15T14:03:22.123+01:00"), expected);
    // Under a comma-decimal locale, where one is installed, nothing changes.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        EXPECT_EQ(historyCsvLine(point, "2026-12-15T14:03:22.123+01:00"), expected);
        std::setlocale(LC_ALL, "C");
    }
    point.fanOn = false;
    point.sensor1 = -40.25f;
    EXPECT_EQ(historyCsvLine(point, "T"), "T,-40.25,70,5,off");
}

} // namespace
} // namespace qm37
