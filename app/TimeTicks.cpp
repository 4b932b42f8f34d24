// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TimeTicks.h"

#include <QDateTime>
#include <QLocale>
#include <QTime>

namespace qm37
{

namespace
{

// Each divides a day, so every day's ticks fall on the same wall times and
// midnight is always one of them.
constexpr int kSteps[] = {10,   15,   30,   60,    120,   300,   600,  900,
                          1800, 3600, 7200, 10800, 21600, 43200, 86400};
constexpr int kSecondsPerDay = 86400;

} // namespace

int timeTickStep(std::int64_t spanMsecs, int most)
{
    for (const int step : kSteps)
        if (spanMsecs / (std::int64_t(step) * 1000) <= most)
            return step;
    return kSteps[std::size(kSteps) - 1];
}

std::vector<TimeTick> timeTicks(std::int64_t start, std::int64_t end, int most)
{
    std::vector<TimeTick> ticks;
    if (end <= start)
        return ticks;
    const int step = timeTickStep(end - start, most);
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(start);
    const QDate lastDay = QDateTime::fromMSecsSinceEpoch(end).date();
    // Wall times: a change to or from summer time moves a day's ticks with
    // the clock, and a wall time it skips is passed over.
    for (QDate day = first.date(); day <= lastDay; day = day.addDays(1)) {
        int k = day == first.date() ? first.time().msecsSinceStartOfDay() / 1000 / step : 0;
        for (; k * step < kSecondsPerDay; ++k) {
            const QTime wall = QTime::fromMSecsSinceStartOfDay(k * step * 1000);
            const QDateTime at(day, wall);
            const std::int64_t msecs = at.toMSecsSinceEpoch();
            if (msecs >= end)
                return ticks;
            if (msecs < start || at.time() != wall ||
                (!ticks.empty() && msecs <= ticks.back().msecs))
                continue;
            QString label;
            if (k == 0 && step < kSecondsPerDay)
                label = QLocale::c().toString(day, "d MMM");
            else
                label = wall.toString(step < 60 ? "HH:mm:ss" : "HH:mm");
            ticks.push_back({msecs, label});
        }
    }
    return ticks;
}

} // namespace qm37
