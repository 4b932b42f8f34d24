// SPDX-License-Identifier: GPL-3.0-or-later
// What the thermostat reports, in its own terms: what was read, what failed
// and why, what was switched and why. Each face makes its own words of
// them: a caption in "deg F", a line on standard output, a message.
#pragma once

#include "core/outputs/OutputSender.h"

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <optional>

namespace qm37
{

// Why an output was switched.
enum class SwitchCause {
    Reading,           // a reading's fan decision
    HeldByMinimumTime, // a reading wanted the other state; the minimum time holds this one
    HeldByMode,        // the fan mode holds it: when set, and at each reading while it holds
    Request,           // asked for from outside: a click, another face
    StartUp,           // the start-up commands
    SafeState,         // readings stopped in repeat mode
};

// A reading taken: both values, and the fan command it sent.
struct ReadingTaken {
    float sensor1 = 0;
    float sensor2 = 0;
    // sensor1 - sensor2, in double as the rule compares.
    double difference = 0;
    // The switch-on difference in force.
    std::uint8_t onDifference = 0;
    // The switch-off difference, when a switching band is in force.
    std::optional<std::uint8_t> offDifference;
    bool fanOn = false;
    std::int64_t msecs = 0; // when, since 1970-01-01 UTC
};

// Why a reading failed.
enum class FailureCause {
    RefusedConnection, // nothing listens at the unit's address
    TimedOut,          // the unit did not answer in time
    HttpError,         // the unit answered with an error status
    NoReadings,        // no document, or no two readings in it
    NotANumber,        // a reading that is not a number
    Other,             // anything else: the reason says what
};

// A reading that failed (a refused start is no failure).
struct ReadingFailure {
    FailureCause cause = FailureCause::Other;
    QString reason; // in the words the log and an error box use
};

} // namespace qm37

Q_DECLARE_METATYPE(qm37::ReadingTaken)
Q_DECLARE_METATYPE(qm37::ReadingFailure)
