// SPDX-License-Identifier: GPL-3.0-or-later
// The number form of value texts. The form is checked here; the arithmetic is
// left to std::from_chars (strtold on MinGW), never to the process locale.
#include "core/reading/FloatText.h"

#include "core/platform/Ascii.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#ifdef __MINGW32__
#include <cerrno>
#include <clocale>
#include <cstdlib>
#endif

namespace qm37
{

namespace
{

std::string_view takeDigits(std::string_view text, std::size_t& pos)
{
    const std::size_t begin = pos;
    while (pos < text.size() && ascii::isDigit(text[pos]))
        ++pos;
    return text.substr(begin, pos - begin);
}

// The decimal exponent of the first significant digit, enough to tell a value
// too large for long double from one too small for it. Saturates rather than
// overflowing on absurd exponents.
std::int64_t orderOfMagnitude(std::string_view intDigits, std::string_view fracDigits,
                              bool exponentNegative, std::string_view expDigits)
{
    constexpr std::int64_t kCap = std::int64_t{1} << 50;
    std::int64_t exponent = 0;
    for (char c : expDigits) {
        exponent = exponent * 10 + (c - '0');
        if (exponent > kCap) {
            exponent = kCap;
            break;
        }
    }
    if (exponentNegative)
        exponent = -exponent;

    const std::size_t firstInt = intDigits.find_first_not_of('0');
    if (firstInt != std::string_view::npos)
        return exponent + static_cast<std::int64_t>(intDigits.size() - firstInt) - 1;
    const std::size_t firstFrac = fracDigits.find_first_not_of('0');
    if (firstFrac != std::string_view::npos)
        return exponent - static_cast<std::int64_t>(firstFrac) - 1;
    return 0;
}

} // namespace

std::optional<long double> parseFloatText(std::string_view text, char localSeparator)
{
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;

    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }

    const std::string_view intDigits = takeDigits(text, pos);
    bool hasSeparator = false;
    std::string_view fracDigits;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == localSeparator)) {
        hasSeparator = true;
        ++pos;
        fracDigits = takeDigits(text, pos);
    }
    if (intDigits.empty() && !hasSeparator)
        return std::nullopt;

    bool exponentNegative = false;
    std::string_view expDigits;
    if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            exponentNegative = text[pos] == '-';
            ++pos;
        }
        expDigits = takeDigits(text, pos);
    }

    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    if (pos != text.size())
        return std::nullopt;

    // A plain "C" form of the same number, so the conversion neither depends
    // on the locale nor sees the optional parts this form allows and
    // from_chars does not (a "+", a bare separator, an empty exponent).
    std::string plain;
    plain.reserve(intDigits.size() + fracDigits.size() + expDigits.size() + 5);
    if (negative)
        plain += '-';
    plain += intDigits.empty() ? std::string_view("0") : intDigits;
    if (!fracDigits.empty()) {
        plain += '.';
        plain += fracDigits;
    }
    if (!expDigits.empty()) {
        plain += 'e';
        if (exponentNegative)
            plain += '-';
        plain += expDigits;
    }

    long double value = 0;
#ifdef __MINGW32__
    // MinGW's from_chars goes through double for long double, which loses
    // the extended precision and range; its own strtold keeps both but reads
    // the C library's locale separator, so the plain form takes that one.
    const std::string_view localPoint = std::localeconv()->decimal_point;
    if (const auto dot = plain.find('.'); dot != std::string::npos && !localPoint.empty())
        plain.replace(dot, 1, localPoint);
    char* end = nullptr;
    errno = 0;
    value = __mingw_strtold(plain.c_str(), &end);
    const bool outOfRange = errno == ERANGE;
    const bool whole = end == plain.c_str() + plain.size();
#else
    const char* end = plain.data() + plain.size();
    const auto [ptr, ec] = std::from_chars(plain.data(), end, value, std::chars_format::general);
    const bool outOfRange = ec == std::errc::result_out_of_range;
    const bool whole = ec == std::errc() && ptr == end;
#endif
    if (outOfRange) {
        if (orderOfMagnitude(intDigits, fracDigits, exponentNegative, expDigits) >= 0)
            return std::nullopt;
        return negative ? -0.0L : 0.0L;
    }
    if (!whole)
        return std::nullopt;
    return value;
}

std::optional<float> toSingle(long double value)
{
    if (!std::isfinite(value) ||
        std::fabs(value) > static_cast<long double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(value);
}

std::string notValidFloatMessage(std::string_view text)
{
    std::string message = "'";
    message += text;
    message += "' is not a valid floating point value";
    return message;
}

} // namespace qm37
