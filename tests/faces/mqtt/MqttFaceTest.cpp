// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT face end to end: qm37 --headless as its own process against the
// simulated unit's process and a real Mosquitto, with mosquitto_sub and
// mosquitto_pub as the hub, each test in a loopback-only network namespace
// of its own. Discovery a later subscriber finds, the state as readings
// come, the hub's commands, a broker that goes away, the ends of QM37, a
// refused password, TLS, and two QM37 with one node id.
#include "faces/mqtt/MqttFace.h"

#include "core/platform/IniFile.h"

#include "core/settings/MqttSettings.h"
#include "engine/Thermostat.h"
#include "faces/mqtt/Backoff.h"

#include "tests/support/Isolation.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/MosquittoClients.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <set>

namespace qm37::test
{
namespace
{

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A payload that is not valid JSON yields an empty object, whose fields read as an empty string or
// 0. A malformed message therefore fails the comparison that uses it and does not stop the test
// here.
QJsonObject json(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// qm37 --headless in a working folder of its own with these settings; its
// lines without their times.
class Qm37
{
  public:
    // The settings are written before the start because the program looks for QM37ini.txt in its
    // working folder. start() does not wait, so a program that cannot run shows up only when a
    // later wait runs out.
    Qm37(const std::string& settings)
    {
        m_dir.write("QM37ini.txt", "[Settings]\n" + settings);
        m_process.setWorkingDirectory(QString::fromStdString(m_dir.path().string()));
        m_process.start(QM37_PROGRAM, {"--headless"});
    }
    // The process ends here, before the members are destroyed, so it is gone when m_dir, declared
    // first and destroyed last, goes.
    ~Qm37() { kill(); }

    // Each call adds what has newly arrived to m_out and returns all lines since the start, not
    // just the new ones. The text up to the first space is dropped, so "12:00:00 Fan: OFF" becomes
    // "Fan: OFF" and patterns can begin with ^.
    QStringList lines()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        QStringList words;
        for (const QString& line : m_out.split('\n', Qt::SkipEmptyParts))
            words << line.section(' ', 1);
        return words;
    }
    QStringList linesMatching(const QString& pattern)
    {
        return lines().filter(QRegularExpression(pattern));
    }
    QString errors()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    // The count covers the whole output since the start, lines seen by earlier calls included. To
    // wait for a second connection a test asks for 2, as asking for 1 again would succeed at once
    // on the old line. The wait runs the event loop.
    bool waitForLine(const QString& pattern, int count = 1)
    {
        return QTest::qWaitFor([&] { return linesMatching(pattern).size() >= count; },
                               kHangGuardMs);
    }
    // The leading :: is needed because the member kill() hides the system call of the same name.
    // The process must still be running, as its id is taken from it.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // Exit status after it ended; -1 on a hang, -2 for a signal.
    int exitStatus()
    {
        // waitForFinished also returns false when Qt has already noticed the end of the process.
        // Call this straight after signal(), with no event loop run in between, or a process that
        // ended properly is reported as -1.
        if (!m_process.waitForFinished(kHangGuardMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }
    void kill()
    {
        // Tests that have already ended the process reach this again through the destructor, and
        // then nothing is left to do.
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    const TempDir& dir() const { return m_dir; }

  private:
    TempDir m_dir;
    QProcess m_process;
    QString m_out;
    QString m_err;
};

class MqttFaceTest : public ::testing::Test
{
  protected:
    // A fatal failure inside a helper only returns from that helper. The macro passes it on to
    // SetUp, and GoogleTest then skips the test body, so no test runs outside its own network.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(enterOwnNetwork()); }

    // A folder that already exists is returned as it is, with its contents. Tests that start
    // several brokers therefore give each a name of its own, such as "broker-SIGTERM" or
    // "broker1".
    std::filesystem::path folder(const std::string& name) const
    {
        const auto path = m_dir.path() / name;
        std::filesystem::create_directories(path);
        return path;
    }

    // Settings for QM37 against this simulated unit and broker, node n1.
    static std::string settings(const SimProcess& sim, const MosquittoBroker& broker,
                                const std::string& more = "", int onDifference = 5)
    {
        // The section header is missing because Qm37 writes it in front. What is passed as more
        // goes at the end, so each of its keys needs its own line end. The fixed node id n1 gives
        // the topics a known prefix, qm37/n1/.
        return "IPAddress=127.0.0.1:" + std::to_string(sim.httpPort()) +
               "\nDifferenceToTurnOn=" + std::to_string(onDifference) +
               "\nMqttBroker=127.0.0.1:" + std::to_string(broker.port()) + "\nMqttNodeId=n1\n" +
               more;
    }

    // Everything published again comes within the random wait after a
    // connect, plus the time to connect.
    static constexpr int kRepublishedMs = mqtt::MqttFace::kMostRepublishDelayMs + 5000;

    // As a member of the fixture it outlives the locals of a test body, so the brokers are gone
    // before their folders are.
    TempDir m_dir;
};

TEST_F(MqttFaceTest, DiscoveryIsRetainedForASubscriberThatConnectsAfterwards)
{
    MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    SimProcess sim({"--readings", "75.5,70"});
    ASSERT_TRUE(sim.started());
    // The node id from IPAddress; a difference above 50 widens the hub's
    // range to it.
    const std::string address = "127.0.0.1:" + std::to_string(sim.httpPort());
    // Dots and the colon become underscores: with the unit on port 8080 the node id is
    // 127_0_0_1_8080.
    const QString node = "127_0_0_1_" + QString::number(sim.httpPort());
    // settings() is not used here, because it sets MqttNodeId and this test needs the id that
    // comes from IPAddress.
    Qm37 qm37("IPAddress=" + address + "\nDifferenceToTurnOn=60\nMqttBroker=127.0.0.1:" +
              std::to_string(broker.port()) + "\n");
    ASSERT_TRUE(qm37.waitForLine("^MQTT: connected")) << qm37.errors().toStdString();
    EXPECT_THAT(qm37.lines(),
                Contains("Setting MqttBroker=127.0.0.1:" + QString::number(broker.port())));

    std::vector<HeardMessage> configs;
    // The configs may still be on their way after the connect line, so the broker is asked again
    // until it holds nine. Each question comes from a subscriber later than the publishing, which
    // only retained messages can reach.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            configs = retainedOn(broker.port(), {"homeassistant/#"});
            return configs.size() >= 9;
        },
        kHangGuardMs));
    // object: component
    const std::map<QString, QString> expected{
        {"sensor1", "sensor"},       {"sensor2", "sensor"},    {"difference", "sensor"},
        {"unit", "binary_sensor"},   {"fan", "binary_sensor"}, {"mode", "select"},
        {"difference_on", "number"}, {"dtr", "switch"},        {"safe_state", "binary_sensor"}};
    std::set<QString> topics;
    std::set<QString> uniqueIds;
    for (const HeardMessage& config : configs) {
        SCOPED_TRACE(config.topic.toStdString());
        EXPECT_TRUE(config.retained);
        topics.insert(config.topic);
        const QJsonObject fields = json(config.payload);
        uniqueIds.insert(fields["unique_id"].toString());
        // Counted from 0, part 3 of the topic is the object:
        // homeassistant/sensor/qm37_n1/fan/config gives fan. The assertion after it comes first
        // because expected.at() throws for an unknown object.
        const QString object = config.topic.section('/', 3, 3);
        ASSERT_TRUE(expected.count(object));
        EXPECT_EQ(config.topic, "homeassistant/" + expected.at(object) + "/qm37_" + node + "/" +
                                    object + "/config");
        EXPECT_EQ(fields["unique_id"].toString(), "qm37_" + node + "_" + object);
        const QJsonObject device = fields["device"].toObject();
        EXPECT_EQ(device["identifiers"].toArray(), QJsonArray{"qm37_" + node});
        EXPECT_EQ(device["configuration_url"].toString(),
                  QString::fromStdString("http://" + address + "/"));
        EXPECT_EQ(device["model"].toString(), "QM37");
        EXPECT_EQ(device["name"].toString(), "QM37 " + node);
        EXPECT_FALSE(device["sw_version"].toString().isEmpty());
        if (object == "difference_on") {
            EXPECT_EQ(fields["max"].toInt(), 60);
        }
        // Entities that name a state topic share one state document, apart from unit, which this
        // check leaves out.
        if (fields.contains("state_topic") && object != "unit") {
            EXPECT_EQ(fields["state_topic"].toString(), "qm37/" + node + "/state");
        }
    }
    // Each topic was found to be the one that belongs to its object, so nine different topics mean
    // that all nine expected objects are there. The set also keeps a repeated config from being
    // counted twice.
    EXPECT_EQ(topics.size(), 9u);
    EXPECT_EQ(uniqueIds.size(), 9u);
}

// The space in "unit 1" is what makes the node id unusable. The broker setting is well formed, yet
// it is reported as not used too, since one bad value turns the whole face off.
TEST_F(MqttFaceTest, AValueThatCannotBeUsedLeavesMqttOffAndSaysSo)
{
    SimProcess sim({"--readings", "70,70"});
    ASSERT_TRUE(sim.started());
    Qm37 qm37("IPAddress=127.0.0.1:" + std::to_string(sim.httpPort()) +
              "\nMqttBroker=127.0.0.1:1883\nMqttNodeId=unit 1\n");
    // Two more readings show that the thermostat works without MQTT, and that the program is well
    // past its start when its output is compared. The absence of any "MQTT: " line then means that
    // no connection was reported, lost or failed.
    const int from = sim.served();
    ASSERT_TRUE(sim.waitFor([&] { return sim.served() >= from + 2; }));
    EXPECT_EQ(qm37.errors(), "qm37: MqttNodeId=unit 1 is not letters, digits, '_' and '-': MQTT "
                             "is off\n");
    EXPECT_THAT(qm37.linesMatching("^Setting Mqtt"),
                ElementsAre("Setting MqttBroker=127.0.0.1:1883 not used: MQTT is off",
                            "Setting MqttNodeId=unit 1 not used: MQTT is off"));
    EXPECT_THAT(qm37.linesMatching("^MQTT: "), IsEmpty());
}

// The first part counts states while only readings change, the second checks the content of the
// last one, and the third stops the unit in the middle of an interval to see the held-back reading
// still published.
TEST_F(MqttFaceTest, TheStateFollowsReadingsAndIsBoundedWhileTheyGoOn)
{
    MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    // Readings that move on their own; a difference the model never reaches
    // keeps the fan off, so only the readings change.
    SimProcess sim({});
    ASSERT_TRUE(sim.started());
    // The watcher subscribes before QM37 starts, so it hears the first state and availability as
    // they are published.
    MqttWatcher hub(broker.port(), {"qm37/n1/#"});
    ASSERT_TRUE(hub.ready());
    Qm37 qm37(settings(sim, broker, "DifferenceToTurnOff=20\n", 50));
    // Everything published after the connect: from here only the readings
    // change.
    ASSERT_TRUE(hub.waitFor([&] {
        return !hub.on("qm37/n1/availability").empty() && !hub.on("qm37/n1/state").empty();
    })) << qm37.lines().join('\n').toStdString();

    const qint64 from = hub.now();
    const int servedBefore = sim.served();
    // The wait is a little longer than the 10 s between states, so at least one falls due and at
    // most two fit, for instance at 1 s and 11 s. At 900 ms a reading about 13 are served
    // meanwhile; asking for 10 leaves room for a slow machine.
    QTest::qWait(12000);
    const int readings = sim.served() - servedBefore;
    std::vector<HeardMessage> states;
    for (const HeardMessage& state : hub.on("qm37/n1/state"))
        if (state.atMs >= from)
            states.push_back(state);
    EXPECT_GE(readings, 10);
    EXPECT_GE(states.size(), 1u);
    EXPECT_LE(states.size(), 2u) << "at most one every 10 s while only readings change";

    // Each state holds readings the unit served, the latest among the last.
    // Its readings as the unit's lines write them:
    const auto pairIn = [](const HeardMessage& state) {
        // Readings of 75.5 and 70 give "75.5 and 70.0 deg F". The fixed single decimal matters, as
        // the result is compared as text with the unit's own lines.
        const QJsonObject fields = json(state.payload);
        return QStringLiteral("%1 and %2 deg F")
            .arg(fields["sensor1"].toDouble(), 0, 'f', 1)
            .arg(fields["sensor2"].toDouble(), 0, 'f', 1);
    };
    const QStringList served = sim.out().filter("served POST /temper.xml");
    const QJsonObject last = json(hub.on("qm37/n1/state").back().payload);
    // The last state may be up to 10 s old, which is about 11 readings at 900 ms. Looking through
    // the last 15 lines covers that, while a state with much older readings still fails.
    EXPECT_THAT(served.mid(served.size() - 15).join('\n').toStdString(),
                HasSubstr(pairIn(hub.on("qm37/n1/state").back()).toStdString()));
    // The tolerance is half a hundredth, so a difference rounded to two decimals passes.
    EXPECT_NEAR(last["difference"].toDouble(),
                last["sensor1"].toDouble() - last["sensor2"].toDouble(), 0.005);
    // The state holds one less than each setting: DifferenceToTurnOn=50 is published as 49 and
    // DifferenceToTurnOff=20 as 19.
    EXPECT_EQ(last["switch_on_difference"], 49);
    EXPECT_EQ(last["switch_off_difference"], 19);
    EXPECT_EQ(last["fan"], "OFF");
    EXPECT_EQ(last["dtr"], "ON");
    EXPECT_EQ(last["mode"], "auto");
    EXPECT_EQ(last["safe_state"], false);
    for (const QString topic : {"qm37/n1/availability", "qm37/n1/unit"}) {
        ASSERT_FALSE(hub.on(topic).empty()) << topic.toStdString();
        EXPECT_EQ(hub.on(topic).back().payload, "online") << topic.toStdString();
    }

    // Readings that stop before the next state was due: the last one still
    // reaches the hub. The unit goes away between two readings, two after
    // a state.
    const size_t statesBefore = hub.on("qm37/n1/state").size();
    // A state that has just come marks the start of a new 10 s interval. Two readings later less
    // than 2 s of it have passed, so those readings are still unpublished when the unit stops.
    ASSERT_TRUE(hub.waitFor([&] { return hub.on("qm37/n1/state").size() > statesBefore; }));
    const int afterState = sim.served();
    ASSERT_TRUE(sim.waitFor([&] { return sim.served() >= afterState + 2; }));
    // 300 ms is time enough for QM37 to take in the last reading and well short of the 900 ms to
    // the next, so the unit stops between two requests and not during one.
    QTest::qWait(300);
    sim.stop();
    const QString lastServed = sim.out().filter("served POST /temper.xml").back();
    // The unit's last line ends with the pair it served, so the newest state must hold exactly
    // that pair. With no further readings to prompt it, this state has to come from the one that
    // was held back.
    EXPECT_TRUE(hub.waitFor([&] {
        return lastServed.endsWith(pairIn(hub.on("qm37/n1/state").back()));
    })) << "last served: "
        << lastServed.toStdString()
        << "; last state: " << hub.on("qm37/n1/state").back().payload.toStdString();
}

// The simulated unit's readings want the fan on (5.5 apart, difference 5)
// until the difference goes to 20; each hold stands over the readings
// that follow it.
TEST_F(MqttFaceTest, ModesFromTheHubHoldTheFanOverReadingsThatDecideOtherwise)
{
    MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    SimProcess sim({"--readings", "75.5,70"});
    ASSERT_TRUE(sim.started());
    MqttWatcher hub(broker.port(), {"qm37/n1/state"});
    ASSERT_TRUE(hub.ready());
    Qm37 qm37(settings(sim, broker));
    // The counts given to waitForChanges run from the unit's start. The first two changes are "fan
    // off" and "DTR on" at startup; the third is the fan going on because 75.5 - 70 = 5.5 exceeds
    // the difference of 5.
    ASSERT_TRUE(sim.waitForChanges(3)) << qm37.errors().toStdString();
    ASSERT_TRUE(qm37.waitForLine("^MQTT: connected"));
    // A hold proves itself only when readings that decide otherwise have come in after it. This
    // waits until the unit has served that many more.
    const auto readingsLater = [&](int count) {
        const int from = sim.served();
        return sim.waitFor([&] { return sim.served() >= from + count; });
    };
    // Before the first state a null value is returned, which equals no expected text, so a wait
    // that polls this goes on and back() is never called on an empty list.
    const auto lastState = [&](const char* field) {
        return hub.on("qm37/n1/state").empty()
                   ? QJsonValue()
                   : json(hub.on("qm37/n1/state").back().payload)[field];
    };

    // The readings still want the fan on, so change 4 can come only from the hold, and the three
    // readings after it must not undo it.
    ASSERT_TRUE(publishTo(broker.port(), "qm37/n1/mode/set", "off"));
    ASSERT_TRUE(sim.waitForChanges(4));
    ASSERT_TRUE(readingsLater(3));
    EXPECT_TRUE(hub.waitFor([&] { return lastState("mode") == "off"; }));
    EXPECT_EQ(lastState("fan"), "OFF");

    // Raising the difference while the fan is held off changes no output, so the next change is
    // still number 5. From then on 5.5 is below 20 and the readings want the fan off, which gives
    // the "on" hold something to stand against. The payload "20.0" counts as a whole number and is
    // logged as 20.
    ASSERT_TRUE(publishTo(broker.port(), "qm37/n1/difference/set", "20.0"));
    ASSERT_TRUE(publishTo(broker.port(), "qm37/n1/mode/set", "on"));
    ASSERT_TRUE(sim.waitForChanges(5));
    ASSERT_TRUE(readingsLater(3));

    // Without a hold the readings decide again, and 5.5 against 20 turns the fan off as change 6.
    ASSERT_TRUE(publishTo(broker.port(), "qm37/n1/mode/set", "auto"));
    ASSERT_TRUE(sim.waitForChanges(6));
    ASSERT_TRUE(readingsLater(2));
    // The full list in order also shows that the fan did not flicker during the waits: one extra
    // switch would make it longer.
    EXPECT_THAT(sim.outputChanges(),
                ElementsAre("fan off", "DTR on", "fan on", "fan off", "fan on", "fan off"));
    EXPECT_TRUE(hub.waitFor([&] { return lastState("mode") == "auto"; }));
    EXPECT_EQ(lastState("switch_on_difference"), 19);
    EXPECT_THAT(qm37.linesMatching("^MQTT: (fan mode|difference)"),
                ElementsAre("MQTT: fan mode off from qm37/n1/mode/set",
                            "MQTT: difference to turn on fan 20 from qm37/n1/difference/set",
                            "MQTT: fan mode on from qm37/n1/mode/set",
                            "MQTT: fan mode auto from qm37/n1/mode/set"));
    EXPECT_EQ(qm37.errors(), "");
}

TEST_F(MqttFaceTest, RetainedAndInvalidCommandsAreLoggedAndIgnored)
{
    MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    // Left on the broker by a careless hub before QM37 started: replayed at
    // its connect.
    ASSERT_TRUE(publishTo(broker.port(), "qm37/n1/mode/set", "on", true));
    SimProcess sim({"--readings", "70,70"});
    ASSERT_TRUE(sim.started());
    Qm37 qm37(settings(sim, broker, "DifferenceToTurnOff=2\n"));
    // The replayed command has to be logged before the others are sent, because the expected lines
    // are compared in order with this one first.
    ASSERT_TRUE(qm37.waitForLine("^MQTT: Ignored a retained message"))
        << qm37.lines().join('\n').toStdString();

    // The rows cover a word in the wrong case, a number just above the range, a fraction, and a
    // payload with a line end. The last is logged as \x0a, so a payload cannot break a log line in
    // two.
    const struct {
        const char* topic;
        QByteArray payload;
        QString logged;
    } invalid[] = {
        {"qm37/n1/mode/set", "ON", R"(Ignored "ON" on qm37/n1/mode/set: not auto, on or off)"},
        {"qm37/n1/difference/set", "51",
         R"(Ignored "51" on qm37/n1/difference/set: not a whole number from 0 to 50)"},
        {"qm37/n1/difference/set", "4.5",
         R"(Ignored "4.5" on qm37/n1/difference/set: not a whole number from 0 to 50)"},
        {"qm37/n1/dtr/set", "off\n", R"(Ignored "off\x0a" on qm37/n1/dtr/set: not ON or OFF)"},
    };
    for (const auto& command : invalid)
        ASSERT_TRUE(publishTo(broker.port(), command.topic, command.payload));
    // One retained message and four invalid ones make five lines.
    ASSERT_TRUE(qm37.waitForLine("^MQTT: Ignored", 5));
    const int from = sim.served();
    // Three more readings give a command that was obeyed by mistake time to show at the unit. The
    // outputs must still be the two set at startup.
    ASSERT_TRUE(sim.waitFor([&] { return sim.served() >= from + 3; }));

    QStringList expected{"MQTT: Ignored a retained message on qm37/n1/mode/set: a command "
                         "counts only when it is sent"};
    for (const auto& command : invalid)
        expected << "MQTT: " + command.logged;
    EXPECT_EQ(qm37.linesMatching("^MQTT: Ignored"), expected);
    EXPECT_THAT(sim.outputChanges(), ElementsAre("fan off", "DTR on"));
    EXPECT_THAT(qm37.linesMatching("^(Fan|DTR):"), ElementsAre("Fan: OFF", "DTR: ON"));
}

TEST_F(MqttFaceTest, ABrokerAwayNeverPausesReadingsAndGetsEverythingBack)
{
    MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    SimProcess sim({"--readings", "75.5,70"});
    ASSERT_TRUE(sim.started());
    Qm37 qm37(settings(sim, broker));
    ASSERT_TRUE(qm37.waitForLine("^MQTT: connected"));
    // All nine configs must be on the broker before it is killed. As it forgets them, finding nine
    // again later means that QM37 published them a second time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return retainedOn(broker.port(), {"homeassistant/#"}).size() == 9; }, kHangGuardMs));

    // Killed: no persistence, so it comes back knowing nothing.
    broker.kill();
    const int servedBefore = sim.served();
    QElapsedTimer away;
    away.start();
    ASSERT_TRUE(qm37.waitForLine("^MQTT: connection lost"));
    QTest::qWait(5000);
    const int servedAway = sim.served() - servedBefore;
    const qint64 awayMs = away.elapsed();
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    // The expected count follows the measured time: 5400 ms / 900 ms = 6, less 1 for a reading cut
    // off at either edge, asks for at least 5.
    EXPECT_GE(servedAway, int(awayMs / Thermostat::kRepeatIntervalMillis) - 1)
        << "a reading every 900 ms while the broker was away";
    // The line of the first connection is still in the output, so the new one is the second.
    ASSERT_TRUE(qm37.waitForLine("^MQTT: connected", 2));

    std::vector<HeardMessage> retained;
    // Thirteen is nine configs plus the four topics under qm37/n1. The longer limit allows for the
    // random wait before QM37 publishes everything again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            retained = retainedOn(broker.port(), {"homeassistant/#", "qm37/#"});
            return retained.size() >= 13;
        },
        kRepublishedMs + kHangGuardMs));
    QStringList topics;
    for (const HeardMessage& message : retained)
        topics << message.topic;
    topics.sort();
    EXPECT_EQ(topics.filter(QRegularExpression("^homeassistant/.*/config$")).size(), 9);
    EXPECT_EQ(
        topics.filter(QRegularExpression("^qm37/")),
        (QStringList{"qm37/n1/availability", "qm37/n1/instance", "qm37/n1/state", "qm37/n1/unit"}));
    EXPECT_THAT(qm37.linesMatching("^MQTT: (next attempt|cannot connect)"), Not(IsEmpty()));

    // The hub restarted: it says so, and gets every config again.
    MqttWatcher hub(broker.port(), {"homeassistant/+/+/+/config"});
    ASSERT_TRUE(hub.ready());
    // Subscribing brings the retained configs at once. They are dropped here so that the nine
    // counted below are answers to the hub's "online". A broker marks a message as retained when
    // it replays it to a new subscriber, so the flag must be false on these.
    hub.clear();
    ASSERT_TRUE(publishTo(broker.port(), "homeassistant/status", "online"));
    EXPECT_TRUE(hub.waitFor([&] { return hub.heard().size() >= 9; }, kRepublishedMs));
    for (const HeardMessage& config : hub.heard())
        EXPECT_FALSE(config.retained) << "published anew: " << config.topic.toStdString();
}

TEST_F(MqttFaceTest, AfterSigtermOrSigkillALaterSubscriberFindsItOffline)
{
    const struct {
        int signal;
        const char* what;
        bool claimLeft; // a crash cannot clear its token
    } ends[] = {{SIGTERM, "SIGTERM", false}, {SIGKILL, "SIGKILL", true}};
    // Each way of ending gets its own broker folder, so nothing retained in the first round can
    // answer for the second.
    for (const auto& end : ends) {
        SCOPED_TRACE(end.what);
        MosquittoBroker broker(folder(std::string("broker-") + end.what));
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
        SimProcess sim({"--readings", "70,70"});
        ASSERT_TRUE(sim.started());
        Qm37 qm37(settings(sim, broker));
        // Finding "offline" at the end says something only if "online" was retained before the
        // signal.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto retained = retainedOn(broker.port(), {"qm37/n1/availability"});
                return !retained.empty() && retained.front().payload == "online";
            },
            kHangGuardMs));

        qm37.signal(end.signal);
        // SIGTERM lets QM37 publish "offline" itself and leave with status 0. SIGKILL gives it no
        // chance, so the broker has to publish the will, and the instance token stays behind.
        // Waiting for the end first ensures that the topics are read after the process has gone.
        EXPECT_EQ(qm37.exitStatus(), end.signal == SIGTERM ? 0 : -2);
        const auto availability = retainedOn(broker.port(), {"qm37/n1/availability"});
        ASSERT_EQ(availability.size(), 1u);
        EXPECT_EQ(availability.front().payload, "offline");
        EXPECT_TRUE(availability.front().retained);
        EXPECT_EQ(retainedOn(broker.port(), {"qm37/n1/instance"}).size(), end.claimLeft ? 1u : 0u);
    }
}

// Both optional faces on one thermostat: a hold from the hub is seen in a
// scrape, both name the unit by the node id, and SIGTERM ends both, the
// endpoint at once and MQTT once "offline" is published.
TEST_F(MqttFaceTest, BesideTheMetricsEndpointBothFacesServeOneThermostatAndEndCleanly)
{
    MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    SimProcess sim({"--readings", "70,70"});
    ASSERT_TRUE(sim.started());
    // Port 0 lets the system choose a free port. The probe is closed before QM37 starts, as the
    // endpoint could not listen on a port still held.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 metricsPort = probe.serverPort();
    probe.close();
    Qm37 qm37(
        settings(sim, broker, "MetricsAddress=127.0.0.1:" + std::to_string(metricsPort) + "\n"));
    ASSERT_TRUE(qm37.waitForLine("^MQTT: connected")) << qm37.errors().toStdString();
    // The blocking waits are fine here because the endpoint lives in another process and needs no
    // event loop in this one. The loop ends when the server closes the connection, and the final
    // readAll takes whatever is left.
    const auto scrape = [&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, metricsPort);
        if (!socket.waitForConnected(kHangGuardMs))
            return QByteArray();
        socket.write("GET /metrics HTTP/1.0\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(kHangGuardMs))
            answer += socket.readAll();
        return answer + socket.readAll();
    };
    EXPECT_THAT(scrape().toStdString(), HasSubstr("qm37_output_on{unit=\"n1\",output=\"fan\"} 0"));

    ASSERT_TRUE(publishTo(broker.port(), "qm37/n1/mode/set", "on"));
    // Equal readings never ask for the fan, so the third change is the hub's hold alone. The
    // scrape after it counts one switch, which means that the "fan off" at startup is not counted.
    ASSERT_TRUE(sim.waitForChanges(3));
    EXPECT_THAT(sim.outputChanges(), ElementsAre("fan off", "DTR on", "fan on"));
    const QByteArray held = scrape();
    EXPECT_THAT(held.toStdString(), HasSubstr("qm37_output_on{unit=\"n1\",output=\"fan\"} 1"));
    EXPECT_THAT(held.toStdString(), HasSubstr("qm37_fan_switches_total{unit=\"n1\"} 1"));

    qm37.signal(SIGTERM);
    EXPECT_EQ(qm37.exitStatus(), 0);
    const auto availability = retainedOn(broker.port(), {"qm37/n1/availability"});
    ASSERT_EQ(availability.size(), 1u);
    EXPECT_EQ(availability.front().payload, "offline");
    // A clean end removes the instance token, while the will would leave it, as the SIGKILL round
    // of the test above shows. An empty result therefore tells the two kinds of "offline" apart.
    EXPECT_THAT(retainedOn(broker.port(), {"qm37/n1/instance"}), IsEmpty())
        << "a clean end, not the will";
    EXPECT_EQ(qm37.errors(), "");
}

TEST_F(MqttFaceTest, ARefusedPasswordIsReportedOncePerAttemptAndShownNowhere)
{
    const std::string secret = "Wr0ng-S3cret-4432";
    MosquittoBroker broker(folder("broker"), {{{"qm37", "right-password"}}, {}});
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    SimProcess sim({"--readings", "70,70"});
    ASSERT_TRUE(sim.started());
    TempDir secrets;
    secrets.write("password", secret + "\n");
    Qm37 qm37(
        settings(sim, broker,
                 "MqttUser=qm37\nMqttPasswordFile=" + secrets.file("password").string() + "\n"));
    // The second "next attempt" line means that two attempts have failed, which is needed to see
    // the report repeated once for each.
    ASSERT_TRUE(qm37.waitForLine("^MQTT: next attempt", 2));
    qm37.signal(SIGTERM);
    EXPECT_EQ(qm37.exitStatus(), 0);

    const QStringList attempts = qm37.linesMatching("^MQTT: (cannot connect|next attempt)");
    ASSERT_GE(attempts.size(), 4);
    // The lines come in pairs, a refusal and then the next attempt. The bound i + 1 leaves out a
    // last line without its partner, in case SIGTERM came between the two.
    for (qsizetype i = 0; i + 1 < attempts.size(); i += 2) {
        EXPECT_THAT(attempts[i].toStdString(), HasSubstr("refused the connection"));
        EXPECT_TRUE(attempts[i + 1].startsWith("MQTT: next attempt")) << "once per attempt";
    }
    // Both calls return everything since the start, so the search covers the whole output. The
    // path of the password file may appear in it; only the content may not.
    const std::string everything = (qm37.lines().join('\n') + qm37.errors()).toStdString();
    EXPECT_THAT(everything, Not(HasSubstr(secret)));
    EXPECT_THAT(everything,
                HasSubstr("Setting MqttPasswordFile=" + secrets.file("password").string()));
}

TEST_F(MqttFaceTest, TlsConnectsOnlyToTheCasCertificateForTheHostWritten)
{
    using Authority = TestCertificates::Authority;
    TestCertificates certificates(folder("pki"));
    ASSERT_TRUE(certificates.ok());
    // QM37 is given the same CA file in every row. Only the broker's certificate changes, so each
    // outcome is due to its issuer or to the name in it.
    const struct {
        const char* what;
        Authority authority;
        std::vector<std::string> names;
        const char* outcome;
    } cases[] = {
        {"the CA's certificate for the host", Authority::Ca, {"DNS:localhost"}, "connected to"},
        {"another CA's certificate",
         Authority::OtherCa,
         {"DNS:localhost"},
         "certificate verify failed"},
        {"the CA's certificate for another host",
         Authority::Ca,
         {"DNS:broker.invalid"},
         "host name verification failed"},
    };
    SimProcess sim({"--readings", "70,70"});
    ASSERT_TRUE(sim.started());
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CertificateFiles server = certificates.serverCertificate(c.authority, c.names);
        MosquittoBroker broker(folder("broker" + std::to_string(++row)), {{}, server});
        ASSERT_TRUE(broker.start()) << broker.log().toStdString();
        Qm37 qm37("IPAddress=127.0.0.1:" + std::to_string(sim.httpPort()) +
                  "\nMqttNodeId=n1\nMqttBroker=localhost:" + std::to_string(broker.tlsPort()) +
                  "\nMqttCaFile=" + certificates.caFile(Authority::Ca) + "\n");
        // The pattern accepts either outcome, so a wrong one fails on its text at once and not
        // after the hang guard. Only the first line is compared, as a refused connection may be
        // tried again.
        ASSERT_TRUE(qm37.waitForLine("^MQTT: (connected|cannot connect)"))
            << qm37.lines().join('\n').toStdString();
        const QStringList said = qm37.linesMatching("^MQTT: (connected|cannot connect)");
        EXPECT_THAT(said.front().toStdString(), HasSubstr(c.outcome));
    }
}

// Debian 12's Mosquitto closes the connection another client with the same
// id takes over without saying why: the first QM37 comes back, pushing the
// second off, finds the second's claim, and leaves the broker to it.
TEST_F(MqttFaceTest, TwoQm37WithOneNodeIdDoNotTakeTurnsForever)
{
    MosquittoBroker broker(folder("broker"));
    ASSERT_TRUE(broker.start()) << broker.log().toStdString();
    SimProcess sim({"--readings", "70,70"});
    ASSERT_TRUE(sim.started());
    Qm37 first(settings(sim, broker));
    ASSERT_TRUE(first.waitForLine("^MQTT: connected"));
    // The second starts only after the first is connected, which fixes who is pushed off first.
    Qm37 second(settings(sim, broker));
    ASSERT_TRUE(first.waitForLine("^MQTT: another QM37")) << first.lines().join('\n').toStdString();
    // The second comes back once the first has left, and holds on.
    ASSERT_TRUE(second.waitForLine("^MQTT: connected", 2))
        << second.lines().join('\n').toStdString();
    // The space after the id in the pattern keeps a longer id such as qm37-n10 from being counted.
    const auto connects = [&] {
        return broker.log().count(QRegularExpression("New client connected .* as qm37-n1 "));
    };
    const qsizetype connectsThen = connects();
    // The four are the first, the second taking over, the first coming back, and the second
    // returning after the first has given up.
    EXPECT_EQ(connectsThen, 4) << broker.log().toStdString();
    QTest::qWait(2 * mqtt::MqttFace::kMostRepublishDelayMs);
    EXPECT_EQ(connects(), connectsThen) << "nobody took turns since";

    EXPECT_EQ(first.linesMatching("^MQTT: another QM37"),
              QStringList{"MQTT: another QM37 connected with node id n1 (client id qm37-n1); "
                          "this one stays off the broker until it is restarted"});
    EXPECT_THAT(second.linesMatching("^MQTT: another QM37"), IsEmpty());
    // The first's connection pushed the second off, which the broker told
    // the hub with its will; the second says otherwise once back.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto availability = retainedOn(broker.port(), {"qm37/n1/availability"});
            return availability.size() == 1 && availability.front().payload == "online";
        },
        kRepublishedMs));
    // Both go on reading their unit.
    EXPECT_EQ(first.errors(), "");
    EXPECT_EQ(second.errors(), "");
}

// A newer broker says why it ends the connection (DISCONNECT, session taken
// over): a broker scripted byte by byte plays it against the face itself.
TEST_F(MqttFaceTest, ABrokerThatSaysTheSessionWasTakenOverIsNotFoughtFor)
{
    QTcpServer scripted;
    ASSERT_TRUE(scripted.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> connections;
    QByteArray heard;
    QObject::connect(&scripted, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = scripted.nextPendingConnection();
        connections.append(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, [socket, &heard] {
            const QByteArray bytes = socket->readAll();
            heard += bytes;
            // A first byte of 0x10 is an MQTT CONNECT. The answer is a CONNACK with three bytes
            // after its length: no earlier session, reason 0 for success, and no properties. Other
            // packets get no answer and are only collected in heard.
            if (bytes.startsWith('\x10'))
                socket->write(QByteArray::fromHex("2003000000")); // CONNACK
        });
    });
    TempDir settingsDir;
    settingsDir.write("QM37ini.txt", "[Settings]\nIPAddress=10.0.0.9\nMqttBroker=127.0.0.1:" +
                                         std::to_string(scripted.serverPort()) + "\n");
    const IniFile ini(settingsDir.file("QM37ini.txt").string());
    const settings::MqttSettings mqttSettings = settings::readMqttSettings(ini, "10.0.0.9");
    ASSERT_TRUE(mqttSettings.enabled);
    Thermostat thermostat(SnmpDestination{"127.0.0.1", "9"});
    mqtt::MqttFace face(thermostat, mqttSettings, "10.0.0.9", 5);
    QStringList said;
    // The connection to logLine is made before start(), so no line can be missed.
    QObject::connect(&face, &mqtt::MqttFace::logLine, [&](const QString& line) { said << line; });
    face.start();
    // Connected, and its claim on the node id made: the broker ends the
    // session of a client that is idle.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return heard.contains("qm37/10_0_0_9/instance"); }, kHangGuardMs));

    // e0 is DISCONNECT, 02 the length, 8e the reason and 00 an empty property list.
    // disconnectFromHost closes only after the pending bytes are written, so the reason arrives
    // ahead of the close.
    connections.front()->write(QByteArray::fromHex("e0028e00")); // DISCONNECT 0x8E
    connections.front()->disconnectFromHost();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !said.filter("another QM37").isEmpty(); }, kHangGuardMs));
    // The wait is a second longer than the longest first backoff, so a face that still meant to
    // reconnect would have done so by now and connections would hold a second socket.
    QTest::qWait(mqtt::Backoff::kMostFirstMs + 1000);
    EXPECT_EQ(said.filter("another QM37"),
              QStringList{"MQTT: another QM37 connected with node id 10_0_0_9 (client id "
                          "qm37-10_0_0_9); this one stays off the broker until it is restarted"});
    EXPECT_EQ(connections.size(), 1);
}

} // namespace
} // namespace qm37::test
