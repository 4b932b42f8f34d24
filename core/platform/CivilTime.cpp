// SPDX-License-Identifier: GPL-3.0-or-later
// Dates and ISO 8601 times; see CivilTime.h. The day counts follow Howard
// Hinnant's days_from_civil and civil_from_days.
#include "core/platform/CivilTime.h"

#include <cstdio>

namespace qm37
{

namespace
{

// Turns day counts, calendar dates and ISO 8601 text into one another with functions that share no
// state. isoTimeText shifts an instant to local time, splits it into a day number and the
// milliseconds within that day, and has civilFromDays name the date. parseIsoTime runs the other
// way, from parseDateText through daysFromCivil, and takes the offset off at the end. Day and era
// splits go through floorDiv, so instants before 1970 work like later ones.
constexpr std::int64_t kMsecsPerDay = 86'400'000;

bool isLeap(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// month must be 1 to 12, since it indexes the table without a check.
int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// The number of exactly count digits at text[at], or -1.
int digits(std::string_view text, std::size_t at, std::size_t count)
{
    // Text that is too short gives -1 like a wrong character does, so callers test only for a
    // negative result.
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division rounds toward zero, so 1 is taken off when there is a remainder and the signs
    // differ: -1 ms over a day gives -1, not 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

std::int64_t daysFromCivil(const CivilDate& date)
{
    // Years are counted from March here, which puts the leap day last; January and February belong
    // to the year before.
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (date.month + 9) % 12;
    // March is month 0, and (153 * mp + 2) / 5 gives the days before month mp: 0, 31, 61, 92 and
    // so on.
    const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01, era is 4 and doe 135080, which gives 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = floorDiv(days, 146097);
    const std::int64_t doe = days - era * 146097;
    // Leap days are taken out before dividing by 365. The last term matters only on the era's
    // final day: doe 146096 gives 145999 / 365 = 399, where 146000 would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula: doy 31 gives mp 1 and day 1, which is 1 April.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

std::string dateText(const CivilDate& date)
{
    char text[16];
    // The remainders bound the width of each part, so the text fits the buffer.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year % 10000, date.month % 100,
                  date.day % 100);
    return text;
}

std::optional<CivilDate> parseDateText(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    // The month is tested before daysInMonth uses it as an index, and a -1 from digits fails the
    // same tests. 2024-02-29 passes, 2026-02-29 does not.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    return CivilDate{year, month, day};
}

std::string isoTimeText(std::int64_t msecs, int offsetSeconds)
{
    const std::int64_t local = msecs + std::int64_t(offsetSeconds) * 1000;
    // Rounding down keeps inDay from 0 to 86399999. At offset 0, -1 ms becomes day -1 and prints
    // as 1969-12-31T23:59:59.999Z.
    const std::int64_t days = floorDiv(local, kMsecsPerDay);
    const std::int64_t inDay = local - days * kMsecsPerDay;
    const CivilDate date = civilFromDays(days);
    const int seconds = static_cast<int>(inDay / 1000);
    char text[48];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d",
                                date.year % 10000, date.month, date.day, seconds / 3600,
                                seconds / 60 % 60, seconds % 60, static_cast<int>(inDay % 1000));
    if (offsetSeconds == 0) {
        std::snprintf(text + n, sizeof text - std::size_t(n), "Z");
    } else {
        // The sign is written separately, so the minutes come from the magnitude: -12600 gives 210
        // and prints as -03:30.
        const int minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
        std::snprintf(text + n, sizeof text - std::size_t(n), "%c%02d:%02d",
                      offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
    }
    return text;
}

std::optional<std::int64_t> parseIsoTime(std::string_view text)
{
    // Nineteen characters of date and time plus at least one more, so text[19] can be read below.
    // parseDateText checks the dashes.
    if (text.size() < 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto date = parseDateText(text.substr(0, 10));
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (!date || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    std::size_t at = 19;
    int millis = 0;
    if (text[at] == '.') {
        std::size_t count = 0;
        // Digits after the third are counted but dropped, not rounded: .1239 gives 123. Shorter
        // fractions are padded below, so .5 gives 500.
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++count)
            if (count < 3)
                millis = millis * 10 + (text[at] - '0');
        if (count == 0 || count > 9)
            return std::nullopt;
        for (; count < 3; ++count)
            millis *= 10;
    }
    int offset = 0;
    // A signed offset must fill exactly the last six characters, which also keeps text[at + 3]
    // inside the text.
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') &&
               text[at + 3] == ':') {
        const int hours = digits(text, at + 1, 2);
        const int minutes = digits(text, at + 4, 2);
        if (hours < 0 || hours > 14 || minutes < 0 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    // Catches anything that follows a Z.
    if (at != text.size())
        return std::nullopt;
    const std::int64_t local = daysFromCivil(*date) * kMsecsPerDay +
                               ((hour * 60 + minute) * 60 + second) * 1000LL + millis;
    // Local time is ahead of UTC by the offset, so it is subtracted: 16:21 at +01:00 is 15:21 UTC.
    return local - std::int64_t(offset) * 1000;
}

} // namespace qm37
