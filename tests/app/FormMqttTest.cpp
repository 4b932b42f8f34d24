// SPDX-License-Identifier: GPL-3.0-or-later
// The window with MQTT: QM37 run whole in this process against the
// simulated unit's process and a real Mosquitto, mosquitto_pub standing for
// the hub, in a loopback-only network namespace of the test's own. The hub
// moves the spinner and holds the fan over a click; MQTT's lines never fall
// among a reading's own.
#include "app/QM37u1.h"
#include "app/toolkit/Memo.h"
#include "tests/support/Controls.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/Isolation.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/MosquittoClients.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qm37::test
{
namespace
{

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

QStringList logLines(const QWidget* window = QM37f1)
{
    const Memo* log = memo(window, "DisplayMemo");
    QStringList lines;
    for (int i = 0; i < log->lineCount(); ++i)
        lines << log->line(i);
    return lines;
}

bool logShows(const QString& start)
{
    return QTest::qWaitFor(
        [&] {
            const QStringList lines = logLines();
            return std::any_of(lines.begin(), lines.end(),
                               [&](const QString& line) { return line.startsWith(start); });
        },
        kHangGuardMs);
}

class FormMqttTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(enterOwnNetwork());
        m_dir.enter();
        std::filesystem::create_directories(m_brokerDir.path());
    }

    void writeSettings(const SimProcess& sim, const MosquittoBroker& broker)
    {
        m_dir.write("QM37ini.txt",
                    "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(sim.httpPort()) +
                        "\nDifferenceToTurnOn=5\nMqttBroker=127.0.0.1:" +
                        std::to_string(broker.port()) + "\nMqttNodeId=n1\n");
    }

    TempDir m_dir;
    TempDir m_brokerDir;
};

TEST_F(FormMqttTest, TheHubMovesTheSpinnerAndHoldsTheFanOverAClick)
{
    MosquittoBroker broker(m_brokerDir.path());
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    // 5.5 apart: on with the difference 5, off with 10.
    SimProcess sim({"--readings", "75.5,70"});
    ASSERT_TRUE(sim.started());
    writeSettings(sim, broker);
    const std::vector<QString> errorBoxes = runProgramWith([&] {
        ASSERT_TRUE(logShows("MQTT: connected"));
        QTest::mouseClick(button(QM37f1, "buReadRepeatedly"), Qt::LeftButton);
        ASSERT_TRUE(sim.waitForChanges(3));

        ASSERT_TRUE(publishTo(broker.port(), "qm37/n1/difference/set", "10"));
        EXPECT_TRUE(
            QTest::qWaitFor([] { return spinner(QM37f1)->position() == 10; }, kHangGuardMs));
        EXPECT_EQ(label(QM37f1, "laONDiff")->text(), "Difference to turn on fan: > 10 deg F");
        ASSERT_TRUE(sim.waitForChanges(4)) << "the next reading decides with 10";

        ASSERT_TRUE(publishTo(broker.port(), "qm37/n1/mode/set", "on"));
        ASSERT_TRUE(sim.waitForChanges(5));
        EXPECT_EQ(label(QM37f1, "laFanState")->text(), "Fan: ON");
        QTest::mouseClick(button(QM37f1, "buFanOff"), Qt::LeftButton);
        ASSERT_TRUE(sim.waitForChanges(7)) << "the click, then the next reading's hold";
        EXPECT_TRUE(logShows("Fan held ON from home automation"));
        QTest::mouseClick(button(QM37f1, "buReadRepeatedly"), Qt::LeftButton);
    });
    EXPECT_THAT(errorBoxes, IsEmpty());
    EXPECT_THAT(sim.outputChanges(), ElementsAre("fan off", "DTR on", "fan on", "fan off", "fan on",
                                                 "fan off", "fan on"));
    EXPECT_THAT(m_dir.read("QM37ini.txt"), HasSubstr("DifferenceToTurnOn=10"))
        << "saved at exit as the spinner's value is";
}

TEST_F(FormMqttTest, AValueThatCannotBeUsedIsNamedInTheStartUpBox)
{
    m_dir.write(
        "QM37ini.txt",
        "[Settings]\nIPAddress=127.0.0.1:9\nMqttBroker=broker:99999\nMqttDiscoveryPrefix=ha\n");
    ErrorBoxRecorder errors;
    TQM37f1 form;
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts.front(),
              "MqttBroker=broker:99999 is not a host name or address with an optional port from "
              "1 to 65535 (an IPv6 address in brackets): MQTT is off.");
    form.show();
    EXPECT_EQ(logLines(&form).filter("Setting Mqtt"),
              (QStringList{"Setting MqttBroker=broker:99999 not used: MQTT is off",
                           "Setting MqttDiscoveryPrefix=ha not used: MQTT is off"}));
}

// In repeat mode every line of MQTT's comes after a reading's lines, never
// among them; with repeat mode off it comes at once. A unit that answers
// after 2 s keeps a reading waiting most of the time, so MQTT's news
// arrives during one.
TEST_F(FormMqttTest, MqttLinesFollowAReadingsLinesAndNeverFallAmongThem)
{
    MosquittoBroker broker(m_brokerDir.path());
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    SimProcess sim({"--readings", "75.5,70", "--delay", "2000"});
    ASSERT_TRUE(sim.started());
    writeSettings(sim, broker);
    std::vector<QStringList> withMqtt; // each different log that held an MQTT line
    const std::vector<QString> errorBoxes = runProgramWith([&] {
        ASSERT_TRUE(logShows("MQTT: connected to 127.0.0.1:" + QString::number(broker.port()) +
                             " as qm37-n1"));
        QTest::mouseClick(button(QM37f1, "buReadRepeatedly"), Qt::LeftButton);
        ASSERT_TRUE(sim.waitForChanges(3));

        broker.kill();
        // Until a failed attempt's lines have come too.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList lines = logLines();
                if (!lines.filter(QRegularExpression("^MQTT: ")).isEmpty() &&
                    (withMqtt.empty() || withMqtt.back() != lines))
                    withMqtt.push_back(lines);
                return !lines.filter("MQTT: next attempt").isEmpty() &&
                       !lines.filter("MQTT: cannot connect").isEmpty();
            },
            kHangGuardMs));
        QTest::mouseClick(button(QM37f1, "buReadRepeatedly"), Qt::LeftButton);
    });
    EXPECT_THAT(errorBoxes, IsEmpty());
    ASSERT_FALSE(withMqtt.empty());
    bool lostShown = false;
    for (const QStringList& lines : withMqtt) {
        SCOPED_TRACE(lines.join('\n').toStdString());
        const qsizetype first = lines.indexOf(QRegularExpression("MQTT: .*")); // whole lines
        ASSERT_GE(first, 1);
        EXPECT_EQ(lines.front(), "Not using proxy") << "a reading's log";
        EXPECT_EQ(lines[first - 1], "StatusCode = 200 (OK)") << "after its fan decision";
        EXPECT_EQ(lines.mid(first).filter(QRegularExpression("^MQTT: ")).size(),
                  lines.size() - first)
            << "none among its lines";
        lostShown = lostShown || !lines.filter("MQTT: connection lost").isEmpty();
    }
    EXPECT_TRUE(lostShown);
}

} // namespace
} // namespace qm37::test
