// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/Digits.h"

#include "core/platform/Ascii.h"

#include <algorithm>

namespace qm37
{

// Parses digits strictly, without exceptions or shared state. parsePort and parseIpv4 both go
// through parseDecimal, so they inherit its refusal of empty text, signs and leading zeros, and
// add only their own ranges.
std::optional<std::uint32_t> parseDecimal(std::string_view text, std::size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits ||
        !std::all_of(text.begin(), text.end(), ascii::isDigit))
        return std::nullopt;
    if (text.size() > 1 && text.front() == '0')
        return std::nullopt;
    // 64 bits let the range be tested after the loop, as long as maxDigits is at most 19;
    // 4294967296 is then refused, not wrapped.
    std::uint64_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::uint16_t> parsePort(std::string_view text, std::uint32_t lowest)
{
    const auto value = parseDecimal(text, 5);
    if (!value || *value < lowest || *value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::optional<std::uint32_t> parseIpv4(std::string_view text)
{
    std::uint32_t address = 0;
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.', start);
        const bool last = part == 3;
        // The first three parts need a dot after them and the fourth must have none, so 1.2.3 and
        // 1.2.3.4.5 both fail.
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        const std::size_t end = last ? text.size() : dot;
        const auto value = parseDecimal(text.substr(start, end - start), 3);
        if (!value || *value > 255)
            return std::nullopt;
        address = (address << 8) | *value;
        start = end + 1;
    }
    return address;
}

} // namespace qm37
