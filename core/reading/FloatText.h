// SPDX-License-Identifier: GPL-3.0-or-later
// The number form of a reading's value text: which texts count as numbers,
// their value in extended precision, the rounding to a 32-bit reading and the
// two error messages a failed conversion shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm37
{

// Shown when a number is too large for a 32-bit reading.
inline constexpr char kFloatingPointOverflowMessage[] = "Floating point overflow";

// The value of text, or nullopt when text is not of the accepted form:
//   spaces* [+|-] digits* [sep digits*] [(E|e) [+|-] digits*] spaces*
// with at least one digit or the separator before the exponent ("5", "5.",
// ".5"; a lone separator reads 0; "5E" reads 5). Only the space character is
// skipped around the number. sep is a full stop, which the unit always
// writes, or localSeparator, the system's own, where that differs: with a
// comma, "71.6" and "71,6" both read 71.6, while with a full stop "71,6" is
// rejected. A number holds one separator at most ("7.1,6" is rejected). No
// "inf", "nan" or hex forms. A value beyond the long double range is
// rejected; one too small for it reads as zero. localSeparator is expected to
// be a punctuation character (what a locale gives).
std::optional<long double> parseFloatText(std::string_view text, char localSeparator);

// value rounded to the nearest 32-bit float, or nullopt when it is larger in
// magnitude than the largest finite float (or is not finite at all).
std::optional<float> toSingle(long double value);

// "'" + text + "' is not a valid floating point value".
std::string notValidFloatMessage(std::string_view text);

} // namespace qm37
