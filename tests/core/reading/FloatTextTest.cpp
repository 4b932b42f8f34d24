// SPDX-License-Identifier: GPL-3.0-or-later
// The number form of value texts and the rounding to 32-bit readings.
#include "core/reading/FloatText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <optional>
#include <string>

namespace qm37
{
namespace
{

struct Accepted {
    std::string text;
    long double value;
};

TEST(FloatTextTest, AcceptedForms)
{
    const Accepted cases[] = {
        {"71.6", 71.6L},
        {" 71.6 ", 71.6L},
        {"   68.0", 68.0L},
        {"7.25E1", 72.5L},
        {"7.25e+1", 72.5L},
        {"725e-1", 72.5L},
        {"-40", -40.0L},
        {"+12", 12.0L},
        {"5", 5.0L},
        {"5.", 5.0L},
        {".5", 0.5L},
        {".", 0.0L},
        {"-.", 0.0L},
        {"5E", 5.0L},
        {"5e-", 5.0L},
        {".E7", 0.0L},
        {"007.50", 7.5L},
        {"1E39", 1e39L},
        // Too small for long double reads as zero rather than failing.
        {"1E-5000", 0.0L},
        {"0.000000000000000000000000000000000000000000001E-4940", 0.0L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        const auto value = parseFloatText(c.text, '.');
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.value);
    }
}

TEST(FloatTextTest, RejectedForms)
{
    const std::string cases[] = {
        "",
        " ",
        "+",
        "-",
        "\t5",
        "5\t",
        "5x",
        "x5",
        "5 5",
        "--5",
        "+-5",
        "5E+-1",
        "5E1.5",
        "5..",
        "5.5.5",
        "E5",
        "inf",
        "-inf",
        "nan",
        "NaN",
        "infinity",
        "0x1p3",
        "0x10",
        "1,5",
        "1'000",
        "5 .",
        " . 5",
        "1E5000",
        "-1E5000",
        "1" + std::string(5000, '0'),
        std::string("5\0", 2),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE("'" + text + "'");
        EXPECT_FALSE(parseFloatText(text, '.').has_value());
    }
}

TEST(FloatTextTest, FullStopAlwaysAndTheSystemsSeparatorToo)
{
    struct Case {
        const char* text;
        char localSeparator;
        std::optional<long double> value;
    };
    const Case cases[] = {
        // A comma system reads its own separator and the unit's full stop.
        {"71,5", ',', 71.5L},
        {"71.5", ',', 71.5L},
        {" -0,25E2 ", ',', -25.0L},
        {" -0.25E2 ", ',', -25.0L},
        {",", ',', 0.0L},
        {".5", ',', 0.5L},
        {"5.", ',', 5.0L},
        {"716", ',', 716.0L},
        // Still one separator at most, of either kind.
        {"7.1,6", ',', std::nullopt},
        {"7,1.6", ',', std::nullopt},
        {"7,1,6", ',', std::nullopt},
        {".,", ',', std::nullopt},
        {"1,5E2,", ',', std::nullopt},
        // A full-stop system knows no comma.
        {"71,6", '.', std::nullopt},
        {",5", '.', std::nullopt},
        {"71.6", '.', 71.6L},
        // Any other local separator.
        {"71'6", '\'', 71.6L},
        {"71.6", '\'', 71.6L},
        {"71,6", '\'', std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' with '" + c.localSeparator + "'");
        EXPECT_EQ(parseFloatText(c.text, c.localSeparator), c.value);
    }
}

TEST(FloatTextTest, FormedInExtendedPrecision)
{
    // 2^63 + 1 does not fit a double but does fit the 64-bit mantissa of an
    // x87 long double; where long double is a double, this is moot.
    if (LDBL_MANT_DIG < 64)
        GTEST_SKIP() << "long double has no extended precision here";
    const auto value = parseFloatText("9223372036854775809", '.');
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value - 9223372036854775808.0L, 1.0L);
    // Beyond the double range, within the extended one.
    EXPECT_TRUE(parseFloatText("1E4000", '.').has_value());
    EXPECT_TRUE(parseFloatText("-1.1E4932", '.').has_value());
}

#ifdef _WIN32
// The Windows conversion goes through the C library, whose locale a program
// may change; only the full stop and the separator passed in may count.
TEST(FloatTextTest, CLibraryLocaleHasNoSay)
{
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "German_Germany.1252"), nullptr);
    EXPECT_EQ(parseFloatText("71.6", '.'), 71.6L);
    EXPECT_EQ(parseFloatText("71,6", ','), 71.6L);
    EXPECT_EQ(parseFloatText("71.6", ','), 71.6L);
    EXPECT_FALSE(parseFloatText("71,6", '.').has_value());
    EXPECT_FALSE(parseFloatText("1E5000", '.').has_value());
    std::setlocale(LC_NUMERIC, previous.c_str());
}
#endif

TEST(FloatTextTest, NegativeZeroKeepsItsSign)
{
    const auto value = parseFloatText("-0", '.');
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(std::signbit(*value));
}

TEST(FloatTextTest, ToSingle)
{
    EXPECT_EQ(toSingle(72.5L), 72.5f);
    EXPECT_EQ(toSingle(71.6L), 71.6f); // nearest float, not truncated
    EXPECT_EQ(toSingle(-40.0L), -40.0f);
    EXPECT_EQ(toSingle(static_cast<long double>(FLT_MAX)), FLT_MAX);
    EXPECT_EQ(toSingle(-static_cast<long double>(FLT_MAX)), -FLT_MAX);
    EXPECT_EQ(toSingle(1e-50L), 0.0f);

    EXPECT_FALSE(toSingle(1e39L).has_value());
    EXPECT_FALSE(toSingle(-1e39L).has_value());
    EXPECT_FALSE(toSingle(std::nextafter(static_cast<long double>(FLT_MAX), 1e39L)).has_value());
    EXPECT_FALSE(toSingle(INFINITY).has_value());
    EXPECT_FALSE(toSingle(NAN).has_value());
}

TEST(FloatTextTest, OverflowOnlyWhenStored)
{
    // "1E39" is a valid number; it is the 32-bit reading that cannot hold it.
    const auto value = parseFloatText("1E39", '.');
    ASSERT_TRUE(value.has_value());
    EXPECT_FALSE(toSingle(*value).has_value());
}

TEST(FloatTextTest, Messages)
{
    EXPECT_EQ(notValidFloatMessage("71,6"), "'71,6' is not a valid floating point value");
    EXPECT_EQ(notValidFloatMessage(""), "'' is not a valid floating point value");
    EXPECT_EQ(notValidFloatMessage(" 7x "), "' 7x ' is not a valid floating point value");
    EXPECT_STREQ(kFloatingPointOverflowMessage, "Floating point overflow");
}

} // namespace
} // namespace qm37
