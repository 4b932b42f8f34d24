// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics face on a real thermostat, scraped over loopback: a reading's
// values in Celsius and the differences in force; failed readings counted by
// cause, and a refused tick not at all; switches of the fan, commands that
// could not be sent, and the safe state on repeat mode's real timer.
#include "faces/metrics/MetricsFace.h"

#include "core/platform/IniFile.h"
#include "tests/engine/ThermostatFixture.h"
#include "tests/faces/metrics/Scrape.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTest>

namespace qm37::test
{
namespace
{

// A loopback port where nothing listens: every reading is refused there.
quint16 closedPort()
{
    QTcpServer reserved;
    if (!reserved.listen(QHostAddress::LocalHost))
        return 0;
    return reserved.serverPort();
}

std::string sample(const std::string& name, const std::string& labels = {})
{
    return name + "{unit=\"unit_1\"" + (labels.empty() ? "" : "," + labels) + "}";
}

const std::string kFan = sample("qm37_output_on", "output=\"fan\"");
const std::string kDtr = sample("qm37_output_on", "output=\"dtr\"");
const std::string kSafeState = sample("qm37_safe_state");
const std::string kReadings = sample("qm37_readings_total");
const std::string kFanSwitches = sample("qm37_fan_switches_total");
const std::string kCommandFailures = sample("qm37_command_failures_total");
const std::string kOnDifference = sample("qm37_switch_on_difference_celsius");
const std::string kOffDifference = sample("qm37_switch_off_difference_celsius");
const char* const kCauses[] = {"connection_refused", "timed_out",    "http_error",
                               "no_readings",        "not_a_number", "other"};

std::string failedBy(const std::string& cause)
{
    return sample("qm37_reading_failures_total", "cause=\"" + cause + "\"");
}

// The same samples, each value as the text's 15 digits give it.
void expectSamples(const std::map<std::string, double>& actual,
                   const std::map<std::string, double>& expected)
{
    std::vector<std::string> actualNames, expectedNames;
    for (const auto& [name, value] : actual)
        actualNames.push_back(name);
    for (const auto& [name, value] : expected)
        expectedNames.push_back(name);
    ASSERT_EQ(actualNames, expectedNames);
    for (const auto& [name, value] : expected)
        EXPECT_NEAR(actual.at(name), value, 1e-12) << name;
}

class MetricsFaceTest : public ThermostatTest
{
  protected:
    // The failures of each cause, in the order of kCauses.
    std::vector<double> failureCounts(const Scrape& s) const
    {
        std::vector<double> counts;
        for (const char* cause : kCauses)
            counts.push_back(s.value(failedBy(cause)));
        return counts;
    }

    metrics::MetricsFace face{thermostat, "unit_1", "1.0"};
    quint16 port = face.listen(QHostAddress::LocalHost, 0).isEmpty() ? face.port() : 0;
};

TEST_F(MetricsFaceTest, AReadingInCelsiusWithTheDifferencesInForce)
{
    ASSERT_NE(port, 0);
    const Scrape before = scrape(port);
    ASSERT_TRUE(before.ok()) << before.head;
    const std::map<std::string, double> atStart = {
        {sample("qm37_build_info", "version=\"1.0\""), 1},
        {kOnDifference, 4 * 5.0 / 9},
        {kSafeState, 0},
        {sample("qm37_last_reading_timestamp_seconds"), 0},
        {kReadings, 0},
        {failedBy("connection_refused"), 0},
        {failedBy("timed_out"), 0},
        {failedBy("http_error"), 0},
        {failedBy("no_readings"), 0},
        {failedBy("not_a_number"), 0},
        {failedBy("other"), 0},
        {kFanSwitches, 0},
        {kCommandFailures, 0},
    };
    // Nothing made up before it is known.
    expectSamples(before.samples, atStart);

    dir.write("QM37ini.txt", "[Settings]\nIPAddress=" + host.toStdString() +
                                 "\nDifferenceToTurnOn=5\nDifferenceToTurnOff=2\n");
    thermostat.startFromSettings(IniFile("QM37ini.txt"));
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    const double from = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    thermostat.readOnce();
    const double to = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    ASSERT_EQ(taken.size(), 1u);

    Scrape after = scrape(port);
    const double at = after.value(sample("qm37_last_reading_timestamp_seconds"));
    EXPECT_GE(at, from - 0.001);
    EXPECT_LE(at, to + 0.001);
    after.samples.erase(sample("qm37_last_reading_timestamp_seconds"));
    // 75.5 and 70.0 deg F; the switch-on difference 5 and switch-off
    // difference 2, each less one degree, scaled without an offset.
    std::map<std::string, double> expected = atStart;
    expected.erase(sample("qm37_last_reading_timestamp_seconds"));
    expected[sample("qm37_temperature_celsius", "sensor=\"1\"")] = (75.5 - 32) * 5 / 9;
    expected[sample("qm37_temperature_celsius", "sensor=\"2\"")] = (70.0 - 32) * 5 / 9;
    expected[sample("qm37_temperature_difference_celsius")] = 5.5 * 5 / 9;
    expected[kOffDifference] = 1 * 5.0 / 9;
    expected[kFan] = 1;
    expected[kDtr] = 1;
    expected[kReadings] = 1;
    expected[kFanSwitches] = 1; // off at start-up, on by the reading
    expectSamples(after.samples, expected);

    // A reading that a float holds only nearly is converted as the unit
    // wrote it, not as 78.09999847 deg F.
    answer(Http::readings("78.1", "70.4"));
    thermostat.readOnce();
    const Scrape near = scrape(port);
    EXPECT_NEAR(near.value(sample("qm37_temperature_celsius", "sensor=\"1\"")), 46.1 * 5 / 9,
                1e-12);
    EXPECT_NEAR(near.value(sample("qm37_temperature_celsius", "sensor=\"2\"")), 38.4 * 5 / 9,
                1e-12);
    EXPECT_NEAR(near.value(sample("qm37_temperature_difference_celsius")), 7.7 * 5 / 9, 1e-12);

    // A switch-on difference at or below the switch-off difference puts the
    // band out of force at once, not at the next reading.
    thermostat.setOnDifference(2);
    const Scrape outOfBand = scrape(port);
    EXPECT_FALSE(outOfBand.samples.contains(kOffDifference));
    EXPECT_NEAR(outOfBand.value(kOnDifference), 5.0 / 9, 1e-12);
    thermostat.setOnDifference(6);
    EXPECT_NEAR(scrape(port).value(kOffDifference), 5.0 / 9, 1e-12);
}

TEST_F(MetricsFaceTest, FailedReadingsCountByCauseAndARefusedTickCountsNot)
{
    ASSERT_NE(port, 0);
    const QByteArray noNumber = "<Corvus>\n<S>\n<Temper>7O.2<\n<Temper>70<\n";
    const struct {
        const char* cause;
        std::function<void()> setUp;
    } cases[] = {
        {"http_error",
         [&] { answer(Http::response(404, "Not Found", {"Content-Type: text/html"}, "gone")); }},
        {"no_readings",
         [&] { answer(Http::response(200, "OK", {"Content-Type: text/xml"}, "<Corvus/>")); }},
        {"not_a_number",
         [&] { answer(Http::response(200, "OK", {"Content-Type: text/xml"}, noNumber)); }},
        {"connection_refused", [&] { pointAt(closedPort()); }},
    };
    std::vector<double> expected(std::size(kCauses), 0.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        c.setUp();
        thermostat.readOnce();
        ++expected[std::size_t(
            std::find_if(std::begin(kCauses), std::end(kCauses),
                         [&](const char* cause) { return std::string(cause) == c.cause; }) -
            std::begin(kCauses))];
        const Scrape s = scrape(port);
        EXPECT_EQ(failureCounts(s), expected);
        EXPECT_EQ(s.value(kReadings), 0);
    }

    // Repeat mode's next tick finds the reading still waiting for the unit.
    pointAt(server.port());
    server.answer({Http::hold(),
                   Http::send(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument)),
                   Http::close()});
    QObject::connect(&thermostat, &Thermostat::readingRefused, &thermostat, [this] {
        thermostat.setRepeating(false);
        server.release();
    });
    thermostat.setRepeating(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !taken.empty(); }, kHangGuardMs));
    ASSERT_EQ(events.count("refused"), 1);
    const Scrape s = scrape(port);
    EXPECT_EQ(failureCounts(s), expected);
    EXPECT_EQ(s.value(kReadings), 1);
}

TEST_F(MetricsFaceTest, FanSwitchesAreChangesAndEveryCommandNotSentIsCounted)
{
    ASSERT_NE(port, 0);
    const std::pair<Output, bool> requests[] = {{Output::Fan, true},
                                                {Output::Fan, true},
                                                {Output::Dtr, false},
                                                {Output::Fan, false},
                                                {Output::Fan, true}};
    for (const auto& [output, on] : requests)
        thermostat.switchOutput(output, on);
    Scrape s = scrape(port);
    EXPECT_EQ(s.value(kFanSwitches), 2) << "the first command and a repeated one are no switch";
    EXPECT_EQ(s.value(kFan), 1);
    EXPECT_EQ(s.value(kDtr), 0);
    EXPECT_EQ(s.value(kCommandFailures), 0);

    // Commands that cannot be sent: both start-up commands, one asked for,
    // and a reading's, which fails the reading too.
    dir.write("QM37ini.txt",
              "[Settings]\nIPAddress=" + host.toStdString() + "\nSnmpAddress=unit.local\n");
    thermostat.startFromSettings(IniFile("QM37ini.txt"));
    thermostat.switchOutput(Output::Dtr, false);
    answer(Http::response(200, "OK", {"Content-Type: text/xml"}, kDocument));
    thermostat.readOnce();
    s = scrape(port);
    EXPECT_EQ(s.value(kCommandFailures), 4);
    EXPECT_EQ(s.value(failedBy("other")), 1);
    EXPECT_EQ(s.value(kReadings), 0);
    // The state last asked for, sent or not.
    EXPECT_EQ(s.value(kFan), 1);
    EXPECT_EQ(s.value(kFanSwitches), 4);
}

TEST_F(MetricsFaceTest, TheSafeStateHoldsUntilAReadingCompletes)
{
    ASSERT_NE(port, 0);
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=127.0.0.1:" + std::to_string(closedPort()) +
                                 "\nDifferenceToTurnOn=5\nWhenReadingsStop=on\n"
                                 "ReadingsStopSeconds=1\n");
    thermostat.startFromSettings(IniFile("QM37ini.txt"));
    thermostat.setRepeating(true);
    Scrape s;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            s = scrape(port);
            return s.value(kSafeState) == 1;
        },
        kHangGuardMs));
    EXPECT_EQ(s.value(kFan), 1);
    EXPECT_GE(s.value(failedBy("connection_refused")), 1);

    // The unit answers again: the next reading takes over.
    server.answer({Http::send(Http::readings("70.0", "70.0")), Http::close()});
    pointAt(server.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !taken.empty(); }, kHangGuardMs));
    thermostat.setRepeating(false);
    s = scrape(port);
    EXPECT_EQ(s.value(kSafeState), 0);
    EXPECT_EQ(s.value(kFan), 0);
    EXPECT_EQ(s.value(kReadings), 1);
}

} // namespace
} // namespace qm37::test
