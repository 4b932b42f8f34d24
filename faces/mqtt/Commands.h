// SPDX-License-Identifier: GPL-3.0-or-later
// What the hub may ask on a node's command topics, checked before anything
// is done with it: a hold of the fan, a new switch-on difference, the DTR
// output. Anything else is ignored with the reason for one log line.
#pragma once

#include "faces/mqtt/StateMessage.h"
#include "faces/mqtt/Topics.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace qm37::mqtt
{

// mode/set: auto, on or off.
struct ModeCommand {
    FanMode mode;
    friend bool operator==(const ModeCommand&, const ModeCommand&) = default;
};

// difference/set: a new switch-on difference (the spinner's value).
struct DifferenceCommand {
    int difference;
    friend bool operator==(const DifferenceCommand&, const DifferenceCommand&) = default;
};

// dtr/set: ON or OFF.
struct DtrCommand {
    bool on;
    friend bool operator==(const DtrCommand&, const DtrCommand&) = default;
};

// Not acted on, and why, in words fit for one log line.
struct IgnoredCommand {
    QString why;
    friend bool operator==(const IgnoredCommand&, const IgnoredCommand&) = default;
};

using Command = std::variant<ModeCommand, DifferenceCommand, DtrCommand, IgnoredCommand>;

// The command a message on one of the node's command topics carries;
// nothing for any other topic. A retained message is never a command: a
// broker replays retained messages at every connect, and a fan must not
// switch by itself. The difference must be a whole number from 0 to
// differenceMax, written as 5 or 5.0.
std::optional<Command> parseCommand(const NodeTopics& topics, const QString& topic,
                                    const QByteArray& payload, bool retained, int differenceMax);

} // namespace qm37::mqtt
