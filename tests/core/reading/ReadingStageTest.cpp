// SPDX-License-Identifier: GPL-3.0-or-later
// The last stage of a reading over a document's lines: which lines it takes,
// and what it shows and keeps.
#include "core/reading/ReadingStage.h"

#include "core/platform/TextLines.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qm37
{
namespace
{

// One stage serves every run() within a test, so temp1() and temp2() carry over from one document
// to the next. The tests use this to see what a failed or empty run leaves behind. The entries in
// shown and order also pile up until a test clears them.
class ReadingStageTest : public ::testing::Test
{
  protected:
    // Runs the stage over a document; the error it raises, or "".
    std::string run(const std::string& document, char separator = '.')
    {
        // Reset first, because an exception skips the assignment below and would leave the
        // previous run's result in place.
        taken = false;
        try {
            taken = stage.run(splitLoadedLines(document), separator,
                              [this](int sensor, const std::string& text) {
                                  shown[sensor] = text;
                                  order.push_back(sensor);
                              });
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // The two leading lines fill indexes 0 and 1, which the stage skips, so the readings land at
    // indexes 2 and 3.
    static std::string readings(const std::string& first, const std::string& second)
    {
        return "<?xml version=\"1.0\"?>\n<Corvus>\n<Temper>" + first + "</Temper>\n<Temper>" +
               second + "</Temper>\n";
    }

    ReadingStage stage;
    bool taken = false;
    std::map<int, std::string> shown;
    std::vector<int> order;
};

TEST_F(ReadingStageTest, ShowsTheValueTextsAndKeepsTheirNumbers)
{
    EXPECT_EQ(run(readings(" 71.6 ", "-40")), "");
    EXPECT_TRUE(taken);
    // The text is shown with its spaces, while the number taken from it ignores them.
    EXPECT_EQ(shown[1], " 71.6 ");
    EXPECT_EQ(shown[2], "-40");
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FLOAT_EQ(stage.temp1(), 71.6f);
    EXPECT_FLOAT_EQ(stage.temp2(), -40.0f);
    EXPECT_EQ(stage.lineIndex(), 3);
}

TEST_F(ReadingStageTest, TakesTheFirstTwoReadingLinesFromIndexTwoOn)
{
    // Indexes 0 and 1 come too early, 2 has a lower-case tag and 3 a leading space. So 4 and 5 are
    // taken, and 6 is a third reading that is ignored.
    EXPECT_EQ(run("<Temper>1</Temper>\n<Temper>2</Temper>\n<temper>3</temper>\n <Temper>4<\n"
                  "<Temper>7.25E1<\n<Temper>60<\n<Temper>99<\n"),
              "");
    EXPECT_EQ(shown[1], "7.25E1");
    EXPECT_EQ(shown[2], "60");
    EXPECT_TRUE(taken);
    EXPECT_FLOAT_EQ(stage.temp1(), 72.5f);
    EXPECT_FLOAT_EQ(stage.temp2(), 60.0f);
}

TEST_F(ReadingStageTest, ADocumentWithoutTwoReadingsChangesNothing)
{
    ASSERT_EQ(run(readings("71", "70")), "");
    // The first text has a single reading, at index 2. It is not shown either, so both lines must
    // be found before the callback runs.
    for (const char* text :
         {"line 0\nline 1\n<Temper>80<\n", "No document received.\n",
          "Content type is image/gif\nDocument stored in 'temper.gif' Size=3\n"}) {
        SCOPED_TRACE(text);
        shown.clear();
        EXPECT_EQ(run(text), "");
        EXPECT_FALSE(taken);
        EXPECT_TRUE(shown.empty());
        EXPECT_FLOAT_EQ(stage.temp1(), 71.0f);
    }
}

TEST_F(ReadingStageTest, ARejectedReadingStopsTheStageWhereItFailed)
{
    ASSERT_EQ(run(readings("71", "70")), "");

    shown.clear();
    EXPECT_EQ(run(readings("", "60")), "'' is not a valid floating point value");
    EXPECT_EQ(shown, (std::map<int, std::string>{{1, ""}})) << "shown before converting";
    EXPECT_FLOAT_EQ(stage.temp1(), 71.0f);
    EXPECT_FALSE(taken);

    shown.clear();
    // 1E39 parses as a number but exceeds the 32-bit range, so it fails only after its text is
    // shown and the first reading, 65, is stored.
    EXPECT_EQ(run(readings("65", "1E39")), "Floating point overflow");
    EXPECT_EQ(shown, (std::map<int, std::string>{{1, "65"}, {2, "1E39"}}));
    EXPECT_FLOAT_EQ(stage.temp1(), 65.0f) << "the first reading is kept";
    EXPECT_FLOAT_EQ(stage.temp2(), 70.0f);
    EXPECT_FALSE(taken);
}

TEST_F(ReadingStageTest, ReadsTheFullStopAndTheSystemsDecimalSeparator)
{
    EXPECT_EQ(run(readings("71,6", "70.5"), ','), "");
    EXPECT_FLOAT_EQ(stage.temp1(), 71.6f);
    EXPECT_FLOAT_EQ(stage.temp2(), 70.5f);
    // A comma system accepts either separator, but only one per number.
    EXPECT_EQ(run(readings("72.5", "7,1.6"), ','), "'7,1.6' is not a valid floating point value");
    EXPECT_FLOAT_EQ(stage.temp1(), 72.5f);
    EXPECT_EQ(run(readings("71,6", "70"), '.'), "'71,6' is not a valid floating point value");
}

} // namespace
} // namespace qm37
