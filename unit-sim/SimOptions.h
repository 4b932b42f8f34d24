// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's command line.
#pragma once

#include "core/settings/Defaults.h"
#include "unit-sim/UnitHttpServer.h"
#include "unit-sim/UnitModel.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace qm37::sim
{

// Several units in one process, on consecutive loopback addresses.
struct FleetLayout {
    static constexpr int kMaxUnits = 1000;
    int units = 1;
    quint32 firstAddress = (127u << 24) | (1u << 8) | 1u; // 127.0.1.1
    QHostAddress address(int index) const
    {
        return QHostAddress(firstAddress + static_cast<quint32>(index));
    }
};

struct SimOptions {
    QString httpAddress = "127.0.0.1";
    quint16 httpPort = 80;
    QString snmpAddress = "0.0.0.0";
    quint16 snmpPort = 161;
    std::string community = defaults::kCommunity;
    // Fixed readings; none lets the model move them.
    std::optional<Readings> readings;
    // With fixed readings: how far they move with each document served
    // (0: not at all).
    double readingsStep = 0;
    HttpFaults faults;
    // Several units, each on its own address with the ports above, and each
    // fault and fixed reading above; none: the one unit of the addresses.
    std::optional<FleetLayout> fleet;
};

// The options from the program's arguments (arguments[0] is the program).
// Nothing, with a message for the user in error, when they are wrong; help
// is set instead when the user asked for help, with the text in error.
std::optional<SimOptions> parseSimOptions(const QStringList& arguments, QString* error, bool* help);

} // namespace qm37::sim
