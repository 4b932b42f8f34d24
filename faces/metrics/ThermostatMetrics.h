// SPDX-License-Identifier: GPL-3.0-or-later
// The thermostat's metrics as a scrape answers them: a plain picture of its
// state and counts, which the owner keeps up to date from the thermostat's
// events, and the exposition text made from it. Temperatures are given as
// the unit reads them, in degrees Fahrenheit, and exported in Celsius, the
// base unit Prometheus names; a difference is scaled without the offset.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qm37::metrics
{

// Why a reading failed, as qm37_reading_failures_total's cause label tells.
enum class ReadingFailure {
    ConnectionRefused, // "connection_refused"
    TimedOut,          // "timed_out"
    HttpError,         // "http_error": the unit answered with an error status
    NoReadings,        // "no_readings": no two readings in the document
    NotANumber,        // "not_a_number": a reading that is not a number
    Other,             // "other"
};
inline constexpr std::size_t kReadingFailureCauses = 6;

struct ThermostatMetrics {
    // The unit label on every sample: the node id.
    std::string unit;
    // qm37_build_info's version label.
    std::string version;
    // qm37_mode's mode label; no qm37_mode sample without it.
    std::optional<std::string> mode;

    // The last completed reading, in degrees Fahrenheit; none before the
    // first, and then no temperature sample.
    struct Reading {
        double sensor1 = 0;
        double sensor2 = 0;
        std::chrono::system_clock::time_point at;
    };
    std::optional<Reading> lastReading;

    // The differences in force, in degrees Fahrenheit as the settings give
    // them: DifferenceToTurnOn, and DifferenceToTurnOff only while a
    // switching band is in force.
    int onDifference = 0;
    std::optional<int> offDifference;

    // The last command sent to each output; none before the first.
    std::optional<bool> fanOn;
    std::optional<bool> dtrOn;
    // The fan is held in its safe state because readings stopped.
    bool safeState = false;

    std::uint64_t readings = 0;
    // Indexed by ReadingFailure.
    std::array<std::uint64_t, kReadingFailureCauses> readingFailures{};
    std::uint64_t fanSwitches = 0;
    std::uint64_t commandFailures = 0;

    void countFailure(ReadingFailure cause) { ++readingFailures[static_cast<std::size_t>(cause)]; }
};

// The exposition text: every family with its HELP and TYPE lines, each
// sample labelled with the unit, each failure cause there from the start at
// 0. A value not known yet is left out, not made up: no temperature before
// the first reading, no switch-off difference without a band, no output
// before its first command, no mode unless given.
std::string metricsText(const ThermostatMetrics& metrics);

} // namespace qm37::metrics
