// SPDX-License-Identifier: GPL-3.0-or-later
// Two qm37 --headless processes, each with its own unit's address for the
// document and the commands, against one simulated unit's process serving
// three units, in a loopback-only network namespace of the test's own.
#include "tests/support/Isolation.h"
#include "tests/support/TempDir.h"
#include "tests/unit-sim/FleetSimProcess.h"

#include <QProcess>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace qm37::test
{
namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// qm37 --headless in a working folder of its own, with this unit's address
// for the document (port 80) and for the commands (port 161).
class Instance
{
  public:
    Instance(const QString& unit, int onDifference)
    {
        m_dir.write("QM37ini.txt", "[Settings]\nIPAddress=" + unit.toStdString() +
                                       "\nSnmpAddress=" + unit.toStdString() +
                                       "\nDifferenceToTurnOn=" + std::to_string(onDifference) +
                                       "\n");
        m_process.setWorkingDirectory(QString::fromStdString(m_dir.path().string()));
        m_process.start(QM37_PROGRAM, {"--headless"});
    }
    ~Instance()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

  private:
    TempDir m_dir;
    QProcess m_process;
};

TEST(FleetHeadlessTest, EachQM37ReadsAndSwitchesItsOwnUnitAlone)
{
    ASSERT_NO_FATAL_FAILURE(enterOwnNetwork());
    FleetSimProcess sim({"--units", "3"});
    ASSERT_TRUE(sim.started()) << sim.err().join('\n').toStdString();
    auto changesOf = [&](const QString& unit) {
        return sim.outOf(unit).filter(QRegularExpression("^(fan|DTR) (on|off)$"));
    };
    auto servedBy = [&](const QString& unit) {
        return sim.outOf(unit).filter("served POST /temper.xml").size();
    };

    // Every unit starts less than 4 degrees above its room: the first
    // instance's rule switches its fan on at once, the second's not for a
    // long while.
    Instance first("127.0.1.1", 1);
    Instance second("127.0.1.2", 20);
    ASSERT_TRUE(sim.waitFor([&] { return changesOf("127.0.1.1").size() >= 3; }))
        << first.errors().toStdString();
    ASSERT_TRUE(sim.waitFor([&] { return servedBy("127.0.1.2") >= 3; }))
        << second.errors().toStdString();
    ASSERT_TRUE(sim.waitFor([&] { return servedBy("127.0.1.1") >= 3; }));

    EXPECT_THAT(changesOf("127.0.1.1"), ElementsAre("fan off", "DTR on", "fan on"));
    EXPECT_THAT(changesOf("127.0.1.2"), ElementsAre("fan off", "DTR on"));
    EXPECT_EQ(sim.outOf("127.0.1.3").size(), 3) << "only its start-up lines";
    EXPECT_THAT(sim.err(), IsEmpty());
    EXPECT_EQ(first.errors(), "");
    EXPECT_EQ(second.errors(), "");
}

} // namespace
} // namespace qm37::test
