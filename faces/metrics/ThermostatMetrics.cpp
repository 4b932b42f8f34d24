// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/metrics/ThermostatMetrics.h"

#include "faces/metrics/Exposition.h"

namespace qm37::metrics
{

namespace
{

// In the order of ReadingFailure's enumerators, since one index picks both the label and the
// count. A cause added to the enum needs its label at the same place here; a missing one would
// leave a null pointer.
constexpr std::array<const char*, kReadingFailureCauses> kCauseLabels = {
    "connection_refused", "timed_out", "http_error", "no_readings", "not_a_number", "other"};

double celsius(double fahrenheit)
{
    return (fahrenheit - 32.0) * 5.0 / 9.0;
}

// A difference of temperatures has no offset to take away.
double celsiusDifference(double fahrenheit)
{
    // A difference of 9 gives 5; celsius() would make it about -12.8.
    return fahrenheit * 5.0 / 9.0;
}

// Returns a double so that the call picks sample()'s double overload; a bool would convert equally
// well to either and not compile.
double zeroOrOne(bool on)
{
    return on ? 1.0 : 0.0;
}

} // namespace

std::string metricsText(const ThermostatMetrics& m)
{
    // Label holds views, not copies: m must keep its strings unchanged while samples are written.
    const Label unit{"unit", m.unit};
    Exposition out;

    out.family("qm37_build_info", MetricType::Gauge, "The QM37 build serving these metrics.");
    out.sample({unit, {"version", m.version}}, 1.0);

    out.family("qm37_mode", MetricType::Gauge,
               "The thermostat's mode, as the label says; always 1.");
    // Without a sample the writer leaves out the family's HELP and TYPE lines too.
    if (m.mode)
        out.sample({unit, {"mode", *m.mode}}, 1.0);

    out.family("qm37_temperature_celsius", MetricType::Gauge,
               "Each sensor at the last completed reading, in degrees Celsius.");
    if (m.lastReading) {
        out.sample({unit, {"sensor", "1"}}, celsius(m.lastReading->sensor1));
        out.sample({unit, {"sensor", "2"}}, celsius(m.lastReading->sensor2));
    }

    out.family("qm37_temperature_difference_celsius", MetricType::Gauge,
               "Sensor 1 minus sensor 2 at the last completed reading, in degrees Celsius.");
    // Subtracted in Fahrenheit, then scaled: 78.1 and 69.1 differ by 9, which is exported as 5.
    if (m.lastReading)
        out.sample({unit}, celsiusDifference(m.lastReading->sensor1 - m.lastReading->sensor2));

    out.family("qm37_switch_on_difference_celsius", MetricType::Gauge,
               "The fan turns on when sensor 1 is more than this above sensor 2 "
               "(DifferenceToTurnOn - 1), in degrees Celsius.");
    // A setting of 10 means more than 9 above sensor 2, exported as 5.
    out.sample({unit}, celsiusDifference(m.onDifference - 1.0));

    out.family("qm37_switch_off_difference_celsius", MetricType::Gauge,
               "While a switching band is in force, the fan turns off when sensor 1 is this "
               "or less above sensor 2 (DifferenceToTurnOff - 1), in degrees Celsius.");
    if (m.offDifference)
        out.sample({unit}, celsiusDifference(*m.offDifference - 1.0));

    out.family("qm37_output_on", MetricType::Gauge,
               "The last command sent to each output: 1 on, 0 off.");
    // Tests whether a command was ever sent, not whether the fan is on: a fan last switched off
    // still gets its sample, with 0.
    if (m.fanOn)
        out.sample({unit, {"output", "fan"}}, zeroOrOne(*m.fanOn));
    if (m.dtrOn)
        out.sample({unit, {"output", "dtr"}}, zeroOrOne(*m.dtrOn));

    out.family("qm37_safe_state", MetricType::Gauge,
               "1 while readings have stopped and the fan is held in its safe state.");
    out.sample({unit}, zeroOrOne(m.safeState));

    out.family("qm37_last_reading_timestamp_seconds", MetricType::Gauge,
               "When the last reading completed, in seconds since the epoch; 0 before the "
               "first.");
    // Whole milliseconds first, then divided as a double, so the fraction is kept: 1500 ms is
    // written 1.5.
    const auto at = m.lastReading ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                        m.lastReading->at.time_since_epoch())
                                  : std::chrono::milliseconds(0);
    out.sample({unit}, static_cast<double>(at.count()) / 1000.0);

    out.family("qm37_readings_total", MetricType::Counter, "Readings completed.");
    // The counts are std::uint64_t and so take the overload that writes every digit.
    out.sample({unit}, m.readings);

    out.family("qm37_reading_failures_total", MetricType::Counter,
               "Readings that failed, by cause.");
    // Causes that have not occurred are written as 0, so a first failure shows as a rise from 0 to
    // 1 and not as a new series starting at 1.
    for (std::size_t cause = 0; cause < kReadingFailureCauses; ++cause)
        out.sample({unit, {"cause", kCauseLabels[cause]}}, m.readingFailures[cause]);

    out.family("qm37_fan_switches_total", MetricType::Counter,
               "Times the fan was switched from off to on or from on to off.");
    out.sample({unit}, m.fanSwitches);

    out.family("qm37_command_failures_total", MetricType::Counter,
               "Output commands that could not be sent.");
    out.sample({unit}, m.commandFailures);

    return out.take();
}

} // namespace qm37::metrics
