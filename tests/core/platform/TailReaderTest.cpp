// SPDX-License-Identifier: GPL-3.0-or-later
// Reading real files from their end: lines come last first across blocks,
// with a last line cut short marked, CR LF ends taken off and an endless
// line cut to its end; only the blocks holding the lines asked for are read;
// anything but a regular file is refused without being opened.
#include "core/platform/TailReader.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qm37
{
namespace
{

std::vector<std::string> allLines(TailReader& reader, std::vector<bool>* ended = nullptr)
{
    std::vector<std::string> lines;
    TailReader::Line line;
    while (reader.previous(line)) {
        lines.emplace_back(line.text);
        if (ended)
            ended->push_back(line.ended);
    }
    return lines;
}

TEST(TailReaderTest, GivesLinesLastFirstAcrossBlocks)
{
    test::TempDir dir;
    std::string text;
    std::vector<std::string> written;
    // Lines of varied length, so that block edges fall inside lines.
    for (int i = 0; i < 5000; ++i) {
        written.push_back("line " + std::to_string(i) + std::string(std::size_t(i % 37), 'x'));
        text += written.back() + (i % 2 ? "\r\n" : "\n");
    }
    dir.write("h.csv", text + "cut sho");
    TailReader reader;
    ASSERT_TRUE(reader.open(dir.file("h.csv").string())) << reader.error();
    std::vector<bool> ended;
    const std::vector<std::string> lines = allLines(reader, &ended);
    ASSERT_EQ(lines.size(), written.size() + 1);
    EXPECT_EQ(lines.front(), "cut sho");
    EXPECT_FALSE(ended.front());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(lines[i + 1], written[written.size() - 1 - i]);
        EXPECT_TRUE(ended[i + 1]);
    }
    EXPECT_EQ(reader.bytesRead(), text.size() + 7);
    EXPECT_TRUE(reader.error().empty());
}

TEST(TailReaderTest, ReadsOnlyTheBlocksOfTheLinesAskedForAndCutsAnEndlessLine)
{
    test::TempDir dir;
    dir.write("big.csv", std::string(1'000'000, 'a') + "\nlast\n");
    TailReader reader;
    ASSERT_TRUE(reader.open(dir.file("big.csv").string()));
    TailReader::Line line;
    ASSERT_TRUE(reader.previous(line));
    EXPECT_EQ(line.text, "last");
    EXPECT_EQ(reader.bytesRead(), TailReader::kBlock);
    // The line of a million bytes with no end in sight: only its end kept.
    ASSERT_TRUE(reader.previous(line));
    EXPECT_TRUE(line.cut);
    EXPECT_EQ(line.text, std::string(TailReader::kLongestLine, 'a'));
    EXPECT_FALSE(reader.previous(line));

    dir.write("empty.csv", "");
    ASSERT_TRUE(reader.open(dir.file("empty.csv").string()));
    EXPECT_FALSE(reader.previous(line));
}

TEST(TailReaderTest, RefusesWhatIsNoRegularFile)
{
    test::TempDir dir;
    TailReader reader;
    EXPECT_FALSE(reader.open(dir.file("missing.csv").string()));
    EXPECT_FALSE(reader.error().empty());
    EXPECT_FALSE(reader.open(dir.path().string()));
    EXPECT_NE(reader.error().find("not a regular file"), std::string::npos) << reader.error();
#ifndef _WIN32
    // A FIFO with no writer would hold an open for reading forever.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(reader.open(dir.file("fifo").string()));
    EXPECT_EQ(reader.error(), "it is a FIFO, not a regular file");
#endif
}

} // namespace
} // namespace qm37
