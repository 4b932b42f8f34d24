// SPDX-License-Identifier: GPL-3.0-or-later
// The exposition text: escaping and numbers as Prometheus reads them, and
// the thermostat's families, names, labels and units, checked sample by
// sample and by promtool.
#include "faces/metrics/Exposition.h"
#include "faces/metrics/ThermostatMetrics.h"

#include "tests/support/Prometheus.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace qm37::metrics
{
namespace
{

// Renders metrics text and compares it with what a scraper should receive. The first test drives
// the Exposition writer directly and compares the whole text; the others fill a ThermostatMetrics,
// turn it into text with metricsText and, for the two exact listings, reduce that to sample lines
// through samples, which checks the header lines on the way. Those lists are compared whole, so a
// missing, extra or reordered sample fails. promtool then judges the format independently of the
// expected strings written here.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    // A line feed at the very end gives no empty last entry, so a text with it and one without it
    // split into the same lines.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The sample lines, without the HELP and TYPE lines; and a failure for each
// family whose first sample does not come right after its own HELP and
// TYPE lines (counter for a name ending in _total, gauge otherwise).
std::vector<std::string> samples(const std::string& text)
{
    const std::vector<std::string> all = lines(text);
    std::vector<std::string> out;
    std::string family;
    // The index is needed because the first sample of a family looks back at the two lines before
    // it.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].starts_with('#'))
            continue;
        out.push_back(all[i]);
        // A name ends at the brace of its labels or, for a sample without labels, at the space
        // before the value.
        const std::string name = all[i].substr(0, all[i].find_first_of("{ "));
        // Only the previous sample's family is remembered, so a family split in two by another
        // must show its header lines again or fail.
        if (name == family)
            continue;
        family = name;
        const bool counter = name.ends_with("_total");
        EXPECT_GE(i, 2u) << name;
        // EXPECT_GE records a failure but does not stop, so this keeps the unsigned i - 2 from
        // wrapping round to an index far past the end.
        if (i < 2)
            continue;
        // The 8 is "# HELP " (7 characters) plus the space after the name, so a longer line means
        // the help text is not empty.
        EXPECT_TRUE(all[i - 2].starts_with("# HELP " + name + " ") &&
                    all[i - 2].size() > name.size() + 8)
            << all[i - 2];
        EXPECT_EQ(all[i - 1], "# TYPE " + name + (counter ? " counter" : " gauge"));
    }
    return out;
}

TEST(ExpositionTest, EscapesAndFormatsAsTheFormatReadsThem)
{
    Exposition out;
    // No sample follows before the next family, so the expected text starts at qm37_a: header
    // lines wait for a first sample.
    out.family("left_out", MetricType::Gauge, "A family without samples has no lines at all.");
    out.family("qm37_a", MetricType::Gauge, "Back\\slash and\nline feed.");
    // Quote, backslash and line feed each become a two-character escape, while the UTF-8 letters
    // pass through unchanged.
    out.sample({{"unit", "say \"hi\"\\\n"}, {"mode", "été"}}, 1.0);
    out.sample({}, 2.5);
    out.family("qm37_events_total", MetricType::Counter, "Counted.");
    // The largest 64-bit count must keep all its digits; passed through a double it would round up
    // to 18446744073709551616.
    out.sample({{"cause", "other"}}, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(out.text(), "# HELP qm37_a Back\\\\slash and\\nline feed.\n"
                          "# TYPE qm37_a gauge\n"
                          "qm37_a{unit=\"say \\\"hi\\\"\\\\\\n\",mode=\"été\"} 1\n"
                          "qm37_a 2.5\n"
                          "# HELP qm37_events_total Counted.\n"
                          "# TYPE qm37_events_total counter\n"
                          "qm37_events_total{cause=\"other\"} 18446744073709551615\n");
    const test::PromtoolVerdict verdict = test::promtoolCheckMetrics(out.text());
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output.toStdString();

    // Noise in the last binary digits must not show: 0.1 + 0.2 is 0.30000000000000004 as a double
    // and has to print as 0.3.
    const struct {
        double value;
        const char* text;
    } values[] = {
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {0.1 + 0.2, "0.3"},
        {(71.6 - 32) * 5 / 9, "22"}, // 21.999999999999996 in binary
        {1765810450.526, "1765810450.526"},
        {-12.25, "-12.25"},
        {1e-7, "1e-07"},
        {0, "0"},
    };
    for (const auto& v : values)
        EXPECT_EQ(formatValue(v.value), v.text) << v.text;
}

ThermostatMetrics atStart()
{
    // Only these three members are set; the rest keep their defaults, which is the state before a
    // first reading.
    ThermostatMetrics m;
    m.unit = "192_168_0_26";
    m.version = "1.0";
    m.onDifference = 5;
    return m;
}

ThermostatMetrics afterReadings()
{
    ThermostatMetrics m = atStart();
    m.mode = "auto";
    // The readings are in deg F and the time is in milliseconds since the epoch; it comes out as
    // seconds, 1765810450.526.
    m.lastReading = ThermostatMetrics::Reading{
        71.6, 50.0,
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1765810450526))};
    m.onDifference = 10;
    m.offDifference = 4;
    m.fanOn = true;
    m.dtrOn = false;
    m.safeState = true;
    m.readings = 1234;
    // Each cause is counted at least once, and TimedOut twice, so a count given to the wrong one
    // of the two shows.
    m.countFailure(ReadingFailure::ConnectionRefused);
    m.countFailure(ReadingFailure::TimedOut);
    m.countFailure(ReadingFailure::TimedOut);
    m.countFailure(ReadingFailure::HttpError);
    m.countFailure(ReadingFailure::NoReadings);
    m.countFailure(ReadingFailure::NotANumber);
    m.countFailure(ReadingFailure::Other);
    m.fanSwitches = 7;
    m.commandFailures = 2;
    return m;
}

TEST(ThermostatMetricsTest, AtStartEveryCountIsThereAtZeroAndNoTemperatureYet)
{
    // Mode, temperatures, their difference, the switch-off difference and the outputs are absent
    // rather than zero, since a zero would read as a measurement. The switch-on difference 5 means
    // above 4 deg F, and 4 * 5 / 9 is 2.22222222222222.
    EXPECT_EQ(
        samples(metricsText(atStart())),
        (std::vector<std::string>{
            "qm37_build_info{unit=\"192_168_0_26\",version=\"1.0\"} 1",
            "qm37_switch_on_difference_celsius{unit=\"192_168_0_26\"} 2.22222222222222",
            "qm37_safe_state{unit=\"192_168_0_26\"} 0",
            "qm37_last_reading_timestamp_seconds{unit=\"192_168_0_26\"} 0",
            "qm37_readings_total{unit=\"192_168_0_26\"} 0",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"connection_refused\"} 0",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"timed_out\"} 0",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"http_error\"} 0",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"no_readings\"} 0",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"not_a_number\"} 0",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"other\"} 0",
            "qm37_fan_switches_total{unit=\"192_168_0_26\"} 0",
            "qm37_command_failures_total{unit=\"192_168_0_26\"} 0",
        }));
}

TEST(ThermostatMetricsTest, ReadingsInCelsiusDifferencesScaledWithoutOffset)
{
    // 71.6 and 50 deg F are 22 and 10 deg C; their difference of 21.6 deg F
    // is 12 deg C, not 12 - 17.8. The switch-on difference 10 turns the fan
    // on above 9 deg F (5 deg C); the switch-off difference 4 off at 3 deg F.
    EXPECT_EQ(
        samples(metricsText(afterReadings())),
        (std::vector<std::string>{
            "qm37_build_info{unit=\"192_168_0_26\",version=\"1.0\"} 1",
            "qm37_mode{unit=\"192_168_0_26\",mode=\"auto\"} 1",
            "qm37_temperature_celsius{unit=\"192_168_0_26\",sensor=\"1\"} 22",
            "qm37_temperature_celsius{unit=\"192_168_0_26\",sensor=\"2\"} 10",
            "qm37_temperature_difference_celsius{unit=\"192_168_0_26\"} 12",
            "qm37_switch_on_difference_celsius{unit=\"192_168_0_26\"} 5",
            "qm37_switch_off_difference_celsius{unit=\"192_168_0_26\"} 1.66666666666667",
            "qm37_output_on{unit=\"192_168_0_26\",output=\"fan\"} 1",
            "qm37_output_on{unit=\"192_168_0_26\",output=\"dtr\"} 0",
            "qm37_safe_state{unit=\"192_168_0_26\"} 1",
            "qm37_last_reading_timestamp_seconds{unit=\"192_168_0_26\"} 1765810450.526",
            "qm37_readings_total{unit=\"192_168_0_26\"} 1234",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"connection_refused\"} 1",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"timed_out\"} 2",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"http_error\"} 1",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"no_readings\"} 1",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"not_a_number\"} 1",
            "qm37_reading_failures_total{unit=\"192_168_0_26\",cause=\"other\"} 1",
            "qm37_fan_switches_total{unit=\"192_168_0_26\"} 7",
            "qm37_command_failures_total{unit=\"192_168_0_26\"} 2",
        }));
}

TEST(ThermostatMetricsTest, PromtoolFindsNothingToSay)
{
    // Starts from afterReadings because lastReading must hold a value before sensor1 can be
    // changed through it.
    ThermostatMetrics odd = afterReadings();
    // Labels are the user's words: a node id and a mode are escaped, never
    // able to end the label or the line.
    odd.unit = "a\"b\\c\nd";
    // Unescaped, the line feed would break the sample in two and leave the rest as a comment line.
    odd.mode = "}\n# x";
    // -40 is the same in deg F and deg C, and gives promtool a negative temperature.
    odd.lastReading->sensor1 = -40;
    for (const ThermostatMetrics& m : {atStart(), afterReadings(), odd}) {
        const test::PromtoolVerdict verdict = test::promtoolCheckMetrics(metricsText(m));
        EXPECT_EQ(verdict.exitCode, 0) << verdict.output.toStdString();
        // Stricter than the exit code alone: promtool must also print nothing.
        EXPECT_EQ(verdict.output, QString()) << metricsText(m);
    }
}

} // namespace
} // namespace qm37::metrics
