// SPDX-License-Identifier: GPL-3.0-or-later
// The state QM37 publishes on qm37/<node id>/state: one JSON object the hub's
// entities each take a field from.
#pragma once

#include "core/reading/FanControl.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace qm37::mqtt
{

using qm37::FanMode;

// The fan mode's word in the state and on mode/set: "auto", "on", "off".
QString modeWord(FanMode mode);

struct PublishedState {
    // Degrees F; none before the first reading.
    std::optional<double> sensor1;
    std::optional<double> sensor2;
    // The difference above which the fan switches on (DifferenceToTurnOn - 1).
    int switchOnDifference = 0;
    // At or below which it switches off while a band is in force
    // (DifferenceToTurnOff - 1); none without a band.
    std::optional<int> switchOffDifference;
    bool fan = false;
    bool dtr = false;
    FanMode mode = FanMode::Auto;
    bool safeState = false;
};

// {"sensor1":..,"sensor2":..,"difference":..,"switch_on_difference":..,
//  "switch_off_difference":..|null,"fan":"ON"|"OFF","dtr":"ON"|"OFF",
//  "mode":"auto"|"on"|"off","safe_state":true|false}; difference is
// sensor1 - sensor2 to a hundredth, null while a reading is missing.
QByteArray stateJson(const PublishedState& state);

} // namespace qm37::mqtt
