// SPDX-License-Identifier: GPL-3.0-or-later
// Reading lines, their value texts, the scan for them and the fan decision.
#include "core/reading/ReadingLines.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace qm37
{
namespace
{

TEST(ReadingLines, IsReadingLine)
{
    struct Case {
        std::string line;
        bool reading;
    };
    const Case cases[] = {
        {"<Temper>71.6</Temper>", true},
        {"<Temper>", true},
        {"<Temper><", true},
        {"<Temper>71.6", true},
        {"<temper>71.6</temper>", false},
        {"<TEMPER>71.6</TEMPER>", false},
        {" <Temper>71.6</Temper>", false},
        {"\t<Temper>71.6</Temper>", false},
        {"<Temper", false},
        {"", false},
        {"<Tempe>71.6", false},
        {"<Sensor><Temper>71.6</Temper>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(isReadingLine(c.line), c.reading);
    }
}

TEST(ReadingLines, ExtractReadingText)
{
    const std::string tag = "<Temper>";
    struct Case {
        std::string line;
        std::string value;
    };
    const Case cases[] = {
        {"<Temper>71.6</Temper>", "71.6"},
        {"<Temper> 71.6 </Temper><more>", " 71.6 "},
        {"<Temper><", ""},
        {"<Temper></Temper>", ""},
        {"<Temper>", ""},
        {"<Temp", ""},
        {"", ""},
        // No "<" after the tag: the rest of the line.
        {"<Temper>68.0", "68.0"},
        // The first eight characters are not looked at.
        {"xxxxxxxx42<", "42"},
        // Longest value text: columns 9 to 255.
        {tag + std::string(247, '7') + "</Temper>", std::string(247, '7')},
        // "<" just beyond column 255, and far beyond it: capped at 255.
        {tag + std::string(247, '7') + "<", std::string(247, '7')},
        {tag + std::string(248, '7') + "<", std::string(247, '7')},
        {tag + std::string(5000, '7'), std::string(247, '7')},
        {tag + std::string(246, '7') + "<" + std::string(100, '8'), std::string(246, '7')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40) + " (" + std::to_string(c.line.size()) + " bytes)");
        EXPECT_EQ(extractReadingText(c.line), c.value);
    }
}

TEST(ReadingLines, ExtractNeverReadsPastTheLine)
{
    // A line with no terminator of its own after the view: the sanitizers
    // catch any read past its last byte.
    const std::string buffer = "<Temper>71.6XXXX";
    const std::string_view line(buffer.data(), 12);
    EXPECT_EQ(extractReadingText(line), "71.6");
}

// The lines are built from lists, so each vector holds exactly its lines and
// AddressSanitizer fails a read past the last one.
TEST(FindReadingLine, StartingAtTwoSkipsTheFirstTwoLines)
{
    const std::vector<std::string> lines = {"<Temper>1<", "<Temper>2<", "<?xml?>", "<Temper>71.6<",
                                            "<Temper>68.0<"};
    EXPECT_EQ(findReadingLine(lines, 2), 3);
    EXPECT_EQ(findReadingLine(lines, 4), 4); // the line at the start index itself
    EXPECT_EQ(findReadingLine(lines, 5), std::nullopt);
}

TEST(FindReadingLine, AdjacentReadingsAndThirdIgnored)
{
    const std::vector<std::string> lines = {"", "", "<Temper>71.6<", "<Temper>68.0<",
                                            "<Temper>99<"};
    const auto first = findReadingLine(lines, 2);
    ASSERT_EQ(first, 2);
    EXPECT_EQ(findReadingLine(lines, *first + 1), 3);
}

TEST(FindReadingLine, StopsAtTheLastLine)
{
    EXPECT_EQ(findReadingLine({"a", "b", "c", " <Temper>1<", "<temper>2<"}, 2), std::nullopt);
    EXPECT_EQ(findReadingLine({"No document received."}, 2), std::nullopt);
    EXPECT_EQ(findReadingLine({}, 0), std::nullopt);
    EXPECT_EQ(findReadingLine({"<Temper>1<"}, -3), 0);
}

TEST(FanDecision, Table)
{
    struct Case {
        float temp1;
        float temp2;
        std::uint8_t difference;
        bool on;
    };
    const Case cases[] = {
        {73.0f, 72.0f, 2, false}, // S = 73, not below 73
        {73.5f, 72.0f, 2, true},
        {70.0f, 70.0f, 0, true}, // S = 69
        {70.0f, 70.0f, 1, false},
        {71.0f, 72.0f, 0, false}, // S = 71: at equality the fan is
                                  // off
        {71.5f, 72.0f, 0, true},
        {150.0f, 70.0f, 80, true}, // S = 149
        {149.0f, 70.0f, 80, false},
        {330.0f, 75.0f, 255, true}, // S = 329
        {329.0f, 75.0f, 255, false},
        {-40.0f, -40.0f, 0, true},
        {-40.0f, -39.0f, 0, false},
        {FLT_MAX, -FLT_MAX, 255, true},
        {-FLT_MAX, FLT_MAX, 0, false},
        {0.0f, 0.0f, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.temp1) + " / " + std::to_string(c.temp2) + " diff " +
                     std::to_string(c.difference));
        EXPECT_EQ(fanShouldBeOn(c.temp1, c.temp2, c.difference), c.on);
    }
}

TEST(FanDecision, ThresholdIsNotRoundedToFloat)
{
    // S = 4 + 16777216 - 1 = 16777219, below 16777220, so the fan is on.
    // Floats are 2 apart there: a sum rounded to float would read 16777220
    // and switch the fan off.
    EXPECT_TRUE(fanShouldBeOn(16777220.0f, 16777216.0f, 4));
    EXPECT_FALSE(fanShouldBeOn(16777218.0f, 16777216.0f, 4));
}

} // namespace
} // namespace qm37
