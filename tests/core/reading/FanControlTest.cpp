// SPDX-License-Identifier: GPL-3.0-or-later
// What the fan is switched to over a sequence of readings, with each option
// alone and together, on a clock the test moves.
#include "core/reading/FanControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qm37
{
namespace
{

using namespace std::chrono_literals;

// A clock that moves only when told.
struct TestClock {
    FanControl::TimePoint now{};
    FanControl::Clock clock()
    {
        return [this] { return now; };
    }
};

// One step: time passes, then a reading (sensor 1, with sensor 2 at 70) and
// the fan state it should end in; a note is expected when noted is set.
struct Step {
    std::chrono::seconds after;
    float sensor1;
    bool fanOn;
    bool noted = false;
};

// Runs readings through a control as the reading cycle does: each decision
// is sent (and so becomes the fan's state).
void run(FanControl& control, TestClock& clock, std::uint8_t onDifference,
         const std::vector<Step>& steps)
{
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ", sensor 1 at " + std::to_string(step.sensor1));
        clock.now += step.after;
        const FanControl::Decision decision = control.afterReading(step.sensor1, 70, onDifference);
        EXPECT_EQ(decision.on, step.fanOn);
        EXPECT_EQ(!decision.note.empty(), step.noted) << decision.note;
        control.commandSent(decision.on);
    }
}

// Sensor 1 hovers around the switch-on threshold (difference 5: on above
// 74 with sensor 2 at 70).
const std::vector<float> kHovering = {74.5f, 73.9f, 74.2f, 73.5f, 74.6f, 73.0f, 72.0f, 71.0f};

TEST(FanControlTest, WithNoOptionsEveryReadingFollowsTheDifference)
{
    TestClock clock;
    FanControl control({}, clock.clock());
    control.commandSent(false); // start-up
    std::vector<Step> steps;
    for (float t : kHovering)
        steps.push_back({1s, t, t > 74.0f});
    run(control, clock, 5, steps);
}

TEST(FanControlTest, ABandHoldsTheFanOnUntilTheOffThreshold)
{
    TestClock clock;
    FanOptions options;
    options.offDifference = 2; // once on, off only at or below 71 (2 - 1 above 70)
    FanControl control(options, clock.clock());
    control.commandSent(false);
    run(control, clock, 5,
        {{1s, 74.0f, false},  // at the on threshold: not above it
         {1s, 74.5f, true},   // above: on
         {1s, 73.0f, true},   // between the thresholds: stays on
         {1s, 71.5f, true},   // still above the off threshold
         {1s, 71.0f, false},  // at the off threshold: off
         {1s, 73.0f, false},  // between: stays off
         {1s, 74.6f, true}}); // above on again
}

TEST(FanControlTest, ABandAtOrAboveTheOnDifferenceIsIgnored)
{
    TestClock clock;
    FanOptions options;
    options.offDifference = 5;
    FanControl control(options, clock.clock());
    control.commandSent(false);
    // The spinner brought the on-difference to the off-difference: the
    // single threshold applies, and the band again once the on-difference
    // stands above it.
    run(control, clock, 5, {{1s, 74.5f, true}, {1s, 73.0f, false}});
    // On-difference 6 above off-difference 5: on above 75, off at or below 74.
    run(control, clock, 6, {{1s, 75.5f, true}, {1s, 74.5f, true}, {1s, 74.0f, false}});
}

TEST(FanControlTest, AMinimumTimeHoldsTheOppositeChangeBack)
{
    TestClock clock;
    FanOptions options;
    options.minimumSwitch = 60s;
    FanControl control(options, clock.clock());
    control.commandSent(false); // start-up switched it off at time 0
    run(control, clock, 5,
        {{30s, 75.0f, false, true}, // would switch on, 30 s after start-up
         {30s, 75.0f, true},        // 60 s: on
         {10s, 72.0f, true, true},  // off held back
         {40s, 72.0f, true, true},  // 50 s after the change: still held
         {10s, 72.0f, false},       // 60 s: off
         {1s, 72.0f, false}});      // no change wanted: nothing to hold
}

TEST(FanControlTest, HeldBackChangesSayForHowLong)
{
    TestClock clock;
    FanOptions options;
    options.minimumSwitch = 60s;
    FanControl control(options, clock.clock());
    control.commandSent(true);
    clock.now += 15500ms;
    EXPECT_EQ(control.afterReading(72.0f, 70, 5).note,
              "Fan stays ON for another 45 s: at least 60 s between switches");
}

TEST(FanControlTest, BandAndMinimumTimeTogether)
{
    TestClock clock;
    FanOptions options;
    options.offDifference = 2;
    options.minimumSwitch = 20s;
    FanControl control(options, clock.clock());
    control.commandSent(false);
    clock.now += 60s;
    std::vector<Step> steps;
    // A rising and falling signal, a reading every 5 s.
    for (float t : {73.0f, 74.5f, 73.0f, 71.0f, 70.5f, 71.0f, 72.0f, 73.0f, 75.0f, 76.0f})
        steps.push_back({5s, t, false});
    steps[1].fanOn = true; // 74.5: on
    steps[2].fanOn = true; // 73.0: within the band
    steps[3].fanOn = true; // 71.0: off wanted, only 10 s since on
    steps[3].noted = true;
    steps[4].fanOn = true; // 15 s
    steps[4].noted = true;
    // 20 s after on: off
    steps[8].fanOn = false; // 75.0: on wanted, 15 s after off
    steps[8].noted = true;
    steps[9].fanOn = true; // 20 s after off: on
    run(control, clock, 5, steps);
}

TEST(FanControlTest, AClickCountsAsAChangeOfState)
{
    TestClock clock;
    FanOptions options;
    options.minimumSwitch = 60s;
    FanControl control(options, clock.clock());
    control.commandSent(false);
    clock.now += 120s;
    control.commandSent(true); // Fan On clicked
    clock.now += 10s;
    const FanControl::Decision decision = control.afterReading(72.0f, 70, 5);
    EXPECT_TRUE(decision.on) << "the click's state is held";
    EXPECT_FALSE(decision.note.empty());
}

TEST(FanControlTest, ReadingsThatStopBringTheSafeStateOnceAndNeverHeldBack)
{
    for (const WhenReadingsStop when : {WhenReadingsStop::Off, WhenReadingsStop::On}) {
        const bool safeOn = when == WhenReadingsStop::On;
        SCOPED_TRACE(safeOn ? "on" : "off");
        TestClock clock;
        FanOptions options;
        options.whenReadingsStop = when;
        options.readingsStopAfter = 60s;
        options.minimumSwitch = 600s; // never holds the safe state back
        FanControl control(options, clock.clock());
        control.commandSent(!safeOn);

        EXPECT_EQ(control.whenIdle(), std::nullopt) << "not before repeat mode";
        control.setRepeating(true);
        clock.now += 59s;
        EXPECT_EQ(control.whenIdle(), std::nullopt);
        clock.now += 1s;
        const auto safe = control.whenIdle();
        ASSERT_TRUE(safe);
        EXPECT_EQ(safe->on, safeOn);
        EXPECT_EQ(safe->note, std::string("No reading for 60 s: fan switched ") +
                                  (safeOn ? "ON" : "OFF") + " until readings resume");
        control.commandSent(safe->on);
        clock.now += 120s;
        EXPECT_EQ(control.whenIdle(), std::nullopt) << "once";

        // A click after the safe state stands until the next good reading.
        control.commandSent(!safeOn);
        clock.now += 120s;
        EXPECT_EQ(control.whenIdle(), std::nullopt);

        // The next good reading takes control again, and the wait starts anew.
        const FanControl::Decision decision = control.afterReading(safeOn ? 72.0f : 75.0f, 70, 5);
        EXPECT_EQ(decision.on, !safeOn);
        clock.now += 59s;
        EXPECT_EQ(control.whenIdle(), std::nullopt);
        clock.now += 1s;
        EXPECT_TRUE(control.whenIdle());
    }
}

TEST(FanControlTest, AHoldTakesTheRulesPlaceUntilAutoAndTheSafeStateStillComes)
{
    TestClock clock;
    FanOptions options;
    options.offDifference = 2;
    options.minimumSwitch = 60s;
    options.whenReadingsStop = WhenReadingsStop::Off;
    options.readingsStopAfter = 30s;
    FanControl control(options, clock.clock());
    control.setRepeating(true);
    control.commandSent(false);
    clock.now += 120s;

    // Held on: readings that would keep it off (and a minimum time that
    // would hold it there) change nothing; each says why.
    control.setMode(FanMode::On, "the hub");
    EXPECT_EQ(control.mode(), FanMode::On);
    control.commandSent(true); // the hold's own command, sent at once
    for (const float sensor1 : {70.0f, 72.0f, 60.0f}) {
        clock.now += 1s;
        const FanControl::Decision decision = control.afterReading(sensor1, 70, 5);
        EXPECT_TRUE(decision.on);
        EXPECT_EQ(decision.why, FanControl::Why::Held);
        EXPECT_EQ(decision.note, "Fan held ON from the hub");
        control.commandSent(decision.on);
    }
    // Held off, at once, though the minimum time has not passed: the
    // requester's choice, not the rule's hesitation.
    control.setMode(FanMode::Off, "the hub");
    control.commandSent(false);
    clock.now += 1s;
    EXPECT_EQ(control.afterReading(80.0f, 70, 5).note, "Fan held OFF from the hub");

    // Readings stop: the safe state comes over the hold.
    clock.now += 30s;
    const auto safe = control.whenIdle();
    ASSERT_TRUE(safe);
    EXPECT_FALSE(safe->on);

    control.commandSent(safe->on);

    // Auto again: the rule decides, its band included.
    control.setMode(FanMode::Auto, "the hub");
    clock.now += 60s;
    run(control, clock, 5, {{1s, 75.0f, true}, {1s, 72.0f, true}});
}

TEST(FanControlTest, ReadingsExpectedOnlyInRepeatMode)
{
    TestClock clock;
    FanOptions options;
    options.whenReadingsStop = WhenReadingsStop::Off;
    options.readingsStopAfter = 60s;
    FanControl control(options, clock.clock());
    control.setRepeating(true);
    clock.now += 30s;
    control.setRepeating(false);
    clock.now += 600s;
    EXPECT_EQ(control.whenIdle(), std::nullopt);
    // Switched on again: the wait counts from then.
    control.setRepeating(true);
    clock.now += 59s;
    EXPECT_EQ(control.whenIdle(), std::nullopt);
    clock.now += 1s;
    EXPECT_TRUE(control.whenIdle());

    FanControl keeps({}, clock.clock());
    keeps.setRepeating(true);
    clock.now += 3600s;
    EXPECT_EQ(keeps.whenIdle(), std::nullopt) << "keep: as without the option";
}

} // namespace
} // namespace qm37
