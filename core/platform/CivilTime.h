// SPDX-License-Identifier: GPL-3.0-or-later
// Calendar dates and ISO 8601 times without a time zone database: the
// history's files name their day as YYYY-MM-DD and hold each reading's time
// as local time with its offset from UTC, which is all that is needed to
// turn it back into an instant. Proleptic Gregorian calendar, years 0 to
// 9999.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm37
{

struct CivilDate {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to the month's last
    auto operator<=>(const CivilDate&) const = default;
};

// Days since 1970-01-01, and back.
std::int64_t daysFromCivil(const CivilDate& date);
CivilDate civilFromDays(std::int64_t days);

// "2026-12-15", and the date a text of exactly that form names (a real
// day of a year from 0 to 9999), or nothing.
std::string dateText(const CivilDate& date);
std::optional<CivilDate> parseDateText(std::string_view text);

// An instant as ISO 8601 local time with milliseconds and the offset from
// UTC: "2026-12-15T16:21:04.212+01:00", or "...Z" where the offset is 0
// (as Qt writes it).
std::string isoTimeText(std::int64_t msecs, int offsetSeconds);

// The instant such a text names, in milliseconds since 1970-01-01 UTC:
// YYYY-MM-DDTHH:MM:SS, an optional fraction of 1 to 9 digits (milliseconds
// kept), then Z or +HH:MM / -HH:MM. Nothing for any other text.
std::optional<std::int64_t> parseIsoTime(std::string_view text);

} // namespace qm37
