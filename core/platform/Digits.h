// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers written as plain decimal digits, as addresses and ports are: no
// sign, no blanks, no leading zero (so "010" is never taken for octal or for
// 10), and nothing is ever looked up by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm37
{

// The value of text when it is 1 to maxDigits decimal digits without a
// leading zero ("0" itself is fine); nothing otherwise.
std::optional<std::uint32_t> parseDecimal(std::string_view text, std::size_t maxDigits);

// A port number from lowest to 65535.
std::optional<std::uint16_t> parsePort(std::string_view text, std::uint32_t lowest = 1);

// A dotted-decimal IPv4 address, four numbers 0 to 255, as a host-order
// 32-bit value. Host names are refused, not looked up.
std::optional<std::uint32_t> parseIpv4(std::string_view text);

} // namespace qm37
