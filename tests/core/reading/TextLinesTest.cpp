// SPDX-License-Identifier: GPL-3.0-or-later
// Loading bytes into a text panel as lines.
#include "core/platform/TextLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm37
{
namespace
{

using namespace std::string_literals;

// Checks how loaded bytes become lines. normalizeLoadedText turns each CR LF, lone CR or lone LF
// into one LF, ends an unfinished last line and stops at the first NUL; splitLoadedLines gives the
// same lines without their breaks.
TEST(TextLinesTest, Normalize)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The s suffix keeps the bytes after a NUL in the literal. In "a\r\0\nb" the text ends at the
    // NUL, so the CR stands alone and gives the only break.
    const Case cases[] = {
        {"", ""},
        {"a", "a\n"},
        {"a\n", "a\n"},
        {"\n", "\n"},
        {"\r\n", "\n"},
        {"\n\n", "\n\n"},
        {"a\r\nb", "a\nb\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\r", "a\nb\n"},
        {"a\nb", "a\nb\n"},
        {"a\n\rb", "a\n\nb\n"},   // LF CR: two breaks
        {"a\r\r\nb", "a\n\nb\n"}, // CR, then CR LF
        {"a\r\n\r\n", "a\n\n"},
        {"a\n\r", "a\n\n"},
        {"a\0b\nc"s, "a\n"},
        {"\0abc"s, ""},
        {"a\r\0\nb"s, "a\n"},
        {"x\ty \xe9\xff\n"s, "x\ty \xe9\xff\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(normalizeLoadedText(c.bytes), c.text);
    }
}

TEST(TextLinesTest, SplitMatchesNormalize)
{
    EXPECT_EQ(splitLoadedLines(""), std::vector<std::string>{});
    EXPECT_EQ(splitLoadedLines("\n"), std::vector<std::string>{""});
    EXPECT_EQ(splitLoadedLines("<?xml?>\r\n<Data>\r\n<Temper>71.6</Temper>\r\n"),
              (std::vector<std::string>{"<?xml?>", "<Data>", "<Temper>71.6</Temper>"}));
    // LF ends "a", CR ends an empty line, and "b" counts although the NUL cuts it off.
    EXPECT_EQ(splitLoadedLines("a\n\rb\0c"s), (std::vector<std::string>{"a", "", "b"}));
}

TEST(TextLinesTest, LargeDocument)
{
    // Ten megabytes of CR LF lines come out with one LF per line.
    const std::string line = "<Temper>71.6</Temper>";
    std::string bytes;
    std::string expected;
    // A line is 21 characters plus CR LF, 23 bytes, which makes 455902 lines.
    const int lines = 10 * 1024 * 1024 / static_cast<int>(line.size() + 2);
    for (int i = 0; i < lines; ++i) {
        bytes += line + "\r\n";
        expected += line + "\n";
    }
    EXPECT_EQ(normalizeLoadedText(bytes), expected);
}

} // namespace
} // namespace qm37
