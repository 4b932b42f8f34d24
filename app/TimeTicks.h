// SPDX-License-Identifier: GPL-3.0-or-later
// Where the history chart's time axis is labelled: at round local times, as
// many as fit (at most eight), a step of 10, 15 or 30 seconds, 1, 2, 5, 10,
// 15 or 30 minutes, or 1, 2, 3, 6 or 12 hours, whichever is the smallest
// that fits the span; midnight is labelled with its date, so a span that
// crosses it says which day is which.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace qm37
{

struct TimeTick {
    std::int64_t msecs = 0; // milliseconds since 1970-01-01 UTC
    QString label;          // "14:30", "14:30:10", or "16 Dec" at midnight
};

// The ticks from start (included) to end (excluded), in time order.
std::vector<TimeTick> timeTicks(std::int64_t start, std::int64_t end, int most = 8);

// The step timeTicks takes for a span, in seconds.
int timeTickStep(std::int64_t spanMsecs, int most = 8);

} // namespace qm37
