// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's model and document, read the way QM37 reads them.
#include "unit-sim/UnitModel.h"
#include "unit-sim/TemperDocument.h"

#include "core/platform/TextLines.h"
#include "core/reading/FanRule.h"
#include "core/reading/ReadingLines.h"

#include <gtest/gtest.h>

namespace qm37::sim
{
namespace
{

TEST(UnitModelTest, OutputsAreUnknownUntilTheFirstCommandAndOnlyChangesCount)
{
    UnitModel model;
    EXPECT_EQ(model.output(Output::Fan), std::nullopt);
    // Going from unknown to off counts as a change, so a first "off" command is reported; the same
    // command again is not.
    EXPECT_TRUE(model.setOutput(Output::Fan, false));
    EXPECT_FALSE(model.setOutput(Output::Fan, false));
    EXPECT_TRUE(model.setOutput(Output::Fan, true));
    EXPECT_EQ(model.output(Output::Fan), true);
    EXPECT_EQ(model.output(Output::Dtr), std::nullopt);
}

TEST(UnitModelTest, FixedReadingsNeverMove)
{
    // A model built from given readings holds them still. Neither the fan nor passing time touches
    // them, which is why exact comparison of doubles is right below.
    UnitModel model(Readings{80.0, 70.0});
    model.setOutput(Output::Fan, true);
    model.advance(600);
    model.setOutput(Output::Fan, false);
    model.advanceTo(1200);
    EXPECT_EQ(model.readings().sensor1, 80.0);
    EXPECT_EQ(model.readings().sensor2, 70.0);
}

TEST(UnitModelTest, SensorOneWarmsWithTheFanOffAndFallsTowardsSensorTwoWithItOn)
{
    UnitModel model;
    model.setOutput(Output::Fan, false);
    const Readings start = model.readings();
    // advance() takes a number of seconds to add, while advanceTo() takes a point in time counted
    // from the start.
    model.advance(30);
    const Readings warmed = model.readings();
    EXPECT_GT(warmed.sensor1, start.sensor1 + 5);
    EXPECT_EQ(warmed.sensor2, start.sensor2);

    model.setOutput(Output::Fan, true);
    model.advance(120);
    const Readings cooled = model.readings();
    EXPECT_LT(cooled.sensor1, warmed.sensor1 - 5);
    // Two minutes of cooling bring sensor 1 closer to sensor 2 but not down to it.
    EXPECT_GT(cooled.sensor1, cooled.sensor2);
}

TEST(UnitModelTest, AdvanceToNeverGoesBack)
{
    UnitModel model;
    model.advanceTo(10);
    const double after10 = model.readings().sensor1;
    // Time 5 lies before the 10 already reached, so the call must change nothing, neither cooling
    // the unit nor warming it again.
    model.advanceTo(5);
    EXPECT_EQ(model.readings().sensor1, after10);
}

// QM37 reading every 900 ms with the difference 5, deciding on the readings
// as the document writes them: the demo must show the fan cycling within a
// minute.
TEST(UnitModelTest, QM37ReadingRepeatedlyCyclesTheFanWithinAMinute)
{
    UnitModel model;
    model.setOutput(Output::Fan, false);
    int switchedOn = 0;
    int switchedOff = 0;
    // The last reading is number 66, at 59.4 seconds; number 67 would come at 60.3.
    for (int reading = 1; reading * 0.9 <= 60; ++reading) {
        model.advanceTo(reading * 0.9);
        const Readings shown = model.readings();
        // The rule gets the numbers parsed back from the document's text, so it decides on rounded
        // readings as QM37 does, not on the model's finer ones.
        const bool on = fanShouldBeOn(std::stof(readingText(shown.sensor1)),
                                      std::stof(readingText(shown.sensor2)), 5);
        // setOutput() is true only for a change, so the counters hold switchings and not readings.
        // The fan starts off, so two switchings off mean it also went on twice before them.
        if (model.setOutput(Output::Fan, on))
            ++(on ? switchedOn : switchedOff);
    }
    EXPECT_GE(switchedOn, 2);
    EXPECT_GE(switchedOff, 2);
}

TEST(TemperDocumentTest, QM37FindsBothReadingsFromLineTwoOn)
{
    // 71.64 checks rounding to one decimal, and -4.0 checks that the sign and the zero after the
    // point survive.
    const std::vector<std::string> lines = splitLoadedLines(temperDocument(Readings{71.64, -4.0}));
    ASSERT_GE(lines.size(), 4u);
    // The search starts at index 2, so a reading in either of the first two lines would be missed.
    EXPECT_FALSE(isReadingLine(lines[0]));
    EXPECT_FALSE(isReadingLine(lines[1]));
    const std::optional<int> first = findReadingLine(lines, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(extractReadingText(lines[*first]), "71.6");
    const std::optional<int> second = findReadingLine(lines, *first + 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(extractReadingText(lines[*second]), "-4.0");
    EXPECT_EQ(findReadingLine(lines, *second + 1), std::nullopt);
}

} // namespace
} // namespace qm37::sim
