// SPDX-License-Identifier: GPL-3.0-or-later
// QM37, run whole in this process, against the simulated unit run as its own
// process. Each test takes a loopback-only network namespace of its own, so
// QM37's broadcasts reach only this test's simulated unit, and no other
// test's listener on port 161 hears them.
#include "app/Program.h"
#include "app/QM37u1.h"
#include "app/toolkit/Application.h"
#include "tests/support/Controls.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/Isolation.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qm37::test
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class EndToEndTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(enterOwnNetwork());
        m_dir.enter();
    }

    // Starts QM37 with these settings, pointed at the simulated unit, runs
    // script once the window is up, then quits. An error box fails the test.
    void runQM37(const SimProcess& sim, const std::string& settings,
                 const std::function<void()>& script)
    {
        m_dir.write("QM37ini.txt", "[Settings]\nIPAddress=127.0.0.1:" +
                                       std::to_string(sim.httpPort()) + "\n" + settings);
        const std::vector<QString> shown = runProgramWith(script);
        const QStringList errorBoxes(shown.begin(), shown.end());
        EXPECT_THAT(errorBoxes, IsEmpty());
    }

    TempDir m_dir;
};

TEST_F(EndToEndTest, StartUpSwitchesTheFanOffAndDtrOn)
{
    SimProcess sim({"--readings", "70,70"});
    ASSERT_TRUE(sim.started());
    runQM37(sim, "", [&] { EXPECT_TRUE(sim.waitForChanges(2)); });
    EXPECT_THAT(sim.outputChanges(), ElementsAre("fan off", "DTR on"));
    EXPECT_THAT(sim.err(), IsEmpty());
}

TEST_F(EndToEndTest, ReadingsApartByMoreThanTheDifferenceLessOneSwitchTheFanOn)
{
    // 4.5 degrees apart, above the difference 5 less one.
    SimProcess sim({"--readings", "74.5,70"});
    ASSERT_TRUE(sim.started());
    runQM37(sim, "DifferenceToTurnOn=5\n", [&] {
        ASSERT_TRUE(sim.waitForChanges(2));
        QTest::mouseClick(button(QM37f1, "buReadTtures"), Qt::LeftButton);
        EXPECT_TRUE(sim.waitForChanges(3));
        EXPECT_EQ(label(QM37f1, "laTS1")->text(), "74.5 deg F");
    });
    EXPECT_THAT(sim.outputChanges(), ElementsAre("fan off", "DTR on", "fan on"));
    EXPECT_THAT(sim.out().filter("served POST /temper.xml"), ::testing::SizeIs(1));
}

TEST_F(EndToEndTest, EqualReadingsSwitchTheFanOff)
{
    SimProcess sim({"--readings", "70,70"});
    ASSERT_TRUE(sim.started());
    runQM37(sim, "DifferenceToTurnOn=5\n", [&] {
        ASSERT_TRUE(sim.waitForChanges(2));
        QTest::mouseClick(button(QM37f1, "buFanOn"), Qt::LeftButton);
        EXPECT_TRUE(sim.waitForChanges(3));
        QTest::mouseClick(button(QM37f1, "buReadTtures"), Qt::LeftButton);
        EXPECT_TRUE(sim.waitForChanges(4));
    });
    EXPECT_THAT(sim.outputChanges(), ElementsAre("fan off", "DTR on", "fan on", "fan off"));
}

TEST_F(EndToEndTest, TheManualButtonsSwitchTheOutputs)
{
    SimProcess sim({"--readings", "70,70"});
    ASSERT_TRUE(sim.started());
    runQM37(sim, "", [&] {
        ASSERT_TRUE(sim.waitForChanges(2));
        int expected = 2;
        for (QPushButton* button : {button(QM37f1, "buDTROff"), button(QM37f1, "buFanOn"),
                                    button(QM37f1, "buFanOff"), button(QM37f1, "buDTROn")}) {
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(sim.waitForChanges(++expected)) << button->text().toStdString();
        }
    });
    EXPECT_THAT(sim.outputChanges(),
                ElementsAre("fan off", "DTR on", "DTR off", "fan on", "fan off", "DTR on"));
}

TEST_F(EndToEndTest, AWrongCommunityLeavesTheOutputsAloneAndTheUnitSaysWhy)
{
    SimProcess sim({"--readings", "80,70"});
    ASSERT_TRUE(sim.started());
    runQM37(sim, "Community=lantern2\n", [&] {
        // The two start-up commands, then the fan on by hand and by a reading.
        QTest::mouseClick(button(QM37f1, "buFanOn"), Qt::LeftButton);
        QTest::mouseClick(button(QM37f1, "buReadTtures"), Qt::LeftButton);
        EXPECT_TRUE(sim.waitFor([&] { return sim.err().size() >= 4; }));
    });
    EXPECT_THAT(sim.outputChanges(), IsEmpty());
    ASSERT_EQ(sim.err().size(), 4);
    for (const QString& line : sim.err())
        EXPECT_THAT(line.toStdString(),
                    ::testing::MatchesRegex("ignored a datagram from [0-9.]+:[0-9]+: "
                                            "wrong community: .*"));
}

} // namespace
} // namespace qm37::test
