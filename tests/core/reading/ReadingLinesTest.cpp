// SPDX-License-Identifier: GPL-3.0-or-later
// Reading lines, their value texts, the scan for them and the fan decision.
#include "core/reading/ReadingLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm37
{
namespace
{

TEST(ReadingLinesTest, IsReadingLine)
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

TEST(ReadingLinesTest, ExtractReadingText)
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

TEST(ReadingLinesTest, ExtractNeverReadsPastTheLine)
{
    // A line with no terminator of its own after the view: the sanitizers
    // catch any read past its last byte.
    const std::string buffer = "<Temper>71.6XXXX";
    const std::string_view line(buffer.data(), 12);
    EXPECT_EQ(extractReadingText(line), "71.6");
}

// The lines are built from lists, so each vector holds exactly its lines and
// AddressSanitizer fails a read past the last one.
TEST(FindReadingLineTest, StartingAtTwoSkipsTheFirstTwoLines)
{
    const std::vector<std::string> lines = {"<Temper>1<", "<Temper>2<", "<?xml?>", "<Temper>71.6<",
                                            "<Temper>68.0<"};
    EXPECT_EQ(findReadingLine(lines, 2), 3);
    EXPECT_EQ(findReadingLine(lines, 4), 4); // the line at the start index itself
    EXPECT_EQ(findReadingLine(lines, 5), std::nullopt);
}

TEST(FindReadingLineTest, AdjacentReadingsAndThirdIgnored)
{
    const std::vector<std::string> lines = {"", "", "<Temper>71.6<", "<Temper>68.0<",
                                            "<Temper>99<"};
    const auto first = findReadingLine(lines, 2);
    ASSERT_EQ(first, 2);
    EXPECT_EQ(findReadingLine(lines, *first + 1), 3);
}

TEST(FindReadingLineTest, StopsAtTheLastLine)
{
    EXPECT_EQ(findReadingLine({"a", "b", "c", " <Temper>1<", "<temper>2<"}, 2), std::nullopt);
    EXPECT_EQ(findReadingLine({"No document received."}, 2), std::nullopt);
    EXPECT_EQ(findReadingLine({}, 0), std::nullopt);
    EXPECT_EQ(findReadingLine({"<Temper>1<"}, -3), 0);
}

} // namespace
} // namespace qm37
