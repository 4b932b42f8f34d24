// SPDX-License-Identifier: GPL-3.0-or-later
// Dates and ISO 8601 times without a time zone database: the day counts
// round-trip over the years the history can hold, and times read back as the
// history file writes them, with any text that is not one refused.
#include "core/platform/CivilTime.h"

#include <gtest/gtest.h>

namespace qm37
{
namespace
{

TEST(CivilTimeTest, DaysRoundTripAndDatesAreReadExactly)
{
    EXPECT_EQ(daysFromCivil({1970, 1, 1}), 0);
    EXPECT_EQ(daysFromCivil({2000, 3, 1}), 11017);
    for (std::int64_t days = -800'000; days < 3'000'000; days += 997)
        EXPECT_EQ(daysFromCivil(civilFromDays(days)), days);
    EXPECT_EQ(dateText({2026, 2, 5}), "2026-02-05");

    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"2024-02-29", true},  {"2023-02-29", false}, {"2026-12-31", true},
                 {"2026-13-01", false}, {"2026-04-31", false}, {"2026-1-01", false},
                 {"2026-01-0a", false}, {"2026-01-01 ", false}};
    for (const auto& c : cases) {
        const auto date = parseDateText(c.text);
        EXPECT_EQ(date.has_value(), c.valid) << c.text;
        if (date) {
            EXPECT_EQ(dateText(*date), c.text);
        }
    }
}

TEST(CivilTimeTest, IsoTimesReadBackToTheInstantTheyWereWrittenFor)
{
    const std::int64_t instant = 1'765'812'064'212; // 2025-12-15T15:21:04.212Z
    EXPECT_EQ(isoTimeText(instant, 3600), "2025-12-15T16:21:04.212+01:00");
    EXPECT_EQ(isoTimeText(instant, 0), "2025-12-15T15:21:04.212Z");
    EXPECT_EQ(isoTimeText(instant, -5 * 3600 - 1800), "2025-12-15T09:51:04.212-05:30");
    for (const int offset : {0, 3600, -5 * 3600 - 1800, 14 * 3600})
        EXPECT_EQ(parseIsoTime(isoTimeText(instant, offset)), instant) << offset;

    EXPECT_EQ(parseIsoTime("2025-12-15T16:21:04+01:00"), instant - 212);
    EXPECT_EQ(parseIsoTime("2025-12-15T16:21:04.2123456+01:00"), instant);
    for (const char* text :
         {"2025-12-15T16:21:04.212", "2025-12-15T16:21:04.212+01", "2025-12-15T24:00:00Z",
          "2025-12-15T16:21:04.Z", "2025-12-15T16:21:04.212+01:00x", "2025-12-15 16:21:04Z",
          "2025-12-15T16:21:04.212+15:00", ""})
        EXPECT_FALSE(parseIsoTime(text)) << text;
}

} // namespace
} // namespace qm37
