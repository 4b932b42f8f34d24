// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the number form of a reading's value text. Byte 0 chooses the
// system's decimal separator (odd: a comma, even: a full stop); the rest is
// the text.
//
// Properties: the text is accepted exactly when a small checker of the form,
// written apart from the program's scanner, accepts it; an accepted value is
// the one strtold gives in the C locale for the same number (a value beyond
// the extended range is rejected; one below its normal range may read as 0);
// the rounding to a reading never yields anything but a finite float.
#include "core/reading/FloatText.h"
#include "fuzz/FuzzSupport.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace
{

// The accepted form as a state machine:
//   spaces* [+|-] digits* [sep digits*] [(E|e) [+|-] digits*] spaces*
// where sep is a full stop or the system's separator, with a digit or sep
// before the exponent. On acceptance, gives the same number written for
// strtold in the C locale.
std::optional<std::string> checkForm(std::string_view text, char systemSeparator)
{
    enum State { Lead, Signed, Whole, Fraction, Exponent, ExponentSigned, ExponentDigits, Trail };
    State state = Lead;
    std::string c;
    std::string exponent;
    bool mantissa = false;
    for (const char ch : text) {
        const bool digit = ch >= '0' && ch <= '9';
        const bool sign = ch == '+' || ch == '-';
        const bool e = ch == 'e' || ch == 'E';
        const bool separator = ch == '.' || ch == systemSeparator;
        switch (state) {
        case Lead:
            if (ch == ' ')
                continue;
            if (sign) {
                c += ch;
                state = Signed;
                continue;
            }
            [[fallthrough]];
        case Signed:
        case Whole:
            if (digit) {
                c += ch;
                mantissa = true;
                state = Whole;
            } else if (separator) {
                c += '.';
                mantissa = true;
                state = Fraction;
            } else if (e && state == Whole) {
                state = Exponent;
            } else if (ch == ' ' && state == Whole) {
                state = Trail;
            } else {
                return std::nullopt;
            }
            continue;
        case Fraction:
            if (digit)
                c += ch;
            else if (e)
                state = Exponent;
            else if (ch == ' ')
                state = Trail;
            else
                return std::nullopt;
            continue;
        case Exponent:
            if (sign) {
                exponent += ch;
                state = ExponentSigned;
                continue;
            }
            [[fallthrough]];
        case ExponentSigned:
        case ExponentDigits:
            if (digit) {
                exponent += ch;
                state = ExponentDigits;
            } else if (ch == ' ') {
                state = Trail;
            } else {
                return std::nullopt;
            }
            continue;
        case Trail:
            if (ch != ' ')
                return std::nullopt;
            continue;
        }
    }
    if (!mantissa)
        return std::nullopt;
    // strtold wants a digit in the mantissa and digits after an "e".
    if (c.empty() || c.back() == '.' || c.back() == '+' || c.back() == '-')
        c += '0';
    if (exponent.find_first_of("0123456789") != std::string::npos)
        c += 'e' + exponent;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const char separator = (data[0] & 1) ? ',' : '.';
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::optional<long double> value = qm37::parseFloatText(text, separator);
    const std::optional<std::string> plain = checkForm(text, separator);
    if (!plain) {
        QM37_FUZZ_CHECK(!value);
        return 0;
    }

    errno = 0;
    char* end = nullptr;
    const long double expected = std::strtold(plain->c_str(), &end);
    const bool outOfRange = errno == ERANGE;
    QM37_FUZZ_CHECK(end == plain->c_str() + plain->size());

    if (outOfRange && std::isinf(expected)) {
        QM37_FUZZ_CHECK(!value); // beyond the extended range
        return 0;
    }
    QM37_FUZZ_CHECK(value.has_value());
    QM37_FUZZ_CHECK(std::signbit(*value) == std::signbit(expected));
    if (outOfRange && *value == 0.0L)
        QM37_FUZZ_CHECK(std::fabs(expected) < LDBL_MIN); // too small: read as zero
    else
        QM37_FUZZ_CHECK(*value == expected);

    if (const auto reading = qm37::toSingle(*value))
        QM37_FUZZ_CHECK(std::isfinite(*reading));
    else
        QM37_FUZZ_CHECK(std::fabs(*value) > FLT_MAX);
    return 0;
}
