// SPDX-License-Identifier: GPL-3.0-or-later
// Decimal numbers, ports and IPv4 addresses written as plain digits.
#include "core/platform/Digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace qm37
{
namespace
{

TEST(DigitsTest, ParseDecimal)
{
    struct Case {
        const char* text;
        // Inclusive: "12345" passes with 5, "123456" does not, though its value would fit.
        std::size_t maxDigits;
        std::optional<std::uint32_t> value;
    };
    // Ten digits can still exceed 32 bits: 4294967296 would wrap to 0 and 9999999999 to
    // 1410065407, so the length limit alone is not enough.
    const Case cases[] = {
        {"0", 5, 0u},
        {"7", 1, 7u},
        {"12345", 5, 12345u},
        {"4294967295", 10, UINT32_MAX},
        {"123456", 5, std::nullopt}, // more digits than allowed
        {"00", 5, std::nullopt},     // leading zeros are never octal, nor ignored
        {"010", 5, std::nullopt},
        {"4294967296", 10, std::nullopt},
        {"9999999999", 10, std::nullopt},
        {"", 5, std::nullopt},
        {"+1", 5, std::nullopt},
        {"-1", 5, std::nullopt},
        {" 1", 5, std::nullopt},
        {"1 ", 5, std::nullopt},
        {"1a", 5, std::nullopt},
        {"0x1", 5, std::nullopt},
    };
    // The quotes in the message make an empty text or a stray space visible.
    for (const auto& c : cases)
        EXPECT_EQ(parseDecimal(c.text, c.maxDigits), c.value) << '"' << c.text << '"';
}

TEST(DigitsTest, ParsePort)
{
    struct Case {
        const char* text;
        // Smallest port accepted; "0" is refused with 1 here and read with 0.
        std::uint32_t lowest;
        std::optional<std::uint16_t> port;
    };
    // 65536 has five digits like 65535, but would wrap to 0 in 16 bits.
    const Case cases[] = {
        {"80", 1, 80},
        {"1", 1, 1},
        {"65535", 1, 65535},
        {"65536", 1, std::nullopt},
        {"99999", 1, std::nullopt},
        {"100000", 1, std::nullopt},
        {"0", 1, std::nullopt},
        {"0", 0, 0},
        {"080", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"http", 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePort(c.text, c.lowest), c.port) << '"' << c.text << '"';
}

TEST(DigitsTest, ParseIpv4)
{
    struct Case {
        const char* text;
        std::optional<std::uint32_t> address;
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001u},
        {"192.168.0.26", 0xC0A8001Au},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"256.0.0.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..3.4", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1.2.3.4.", std::nullopt},
        {"01.2.3.4", std::nullopt}, // would be octal elsewhere
        {"1.2.3.0004", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"127.1", std::nullopt}, // short forms are not taken
        {"2130706433", std::nullopt},
        {"localhost", std::nullopt}, // never looked up
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIpv4(c.text), c.address) << '"' << c.text << '"';
}

} // namespace
} // namespace qm37
