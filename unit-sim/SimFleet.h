// SPDX-License-Identifier: GPL-3.0-or-later
// Several simulated units in one process and one event loop, as a row of real
// units on one segment: each on a loopback address of its own, with its own
// web server, SNMP port, outputs and readings, and its lines after its
// address. A broadcast reaches every unit, as it would reach every real one.
//
// A unit's readings move only when they are read (its model catches up with
// the clock), so a unit that nobody reads costs no timer and no wake-up.
#pragma once

#include "unit-sim/SimConsole.h"
#include "unit-sim/SimOptions.h"
#include "unit-sim/SimulatedUnit.h"

#include <QHostAddress>
#include <QObject>
#include <memory>
#include <vector>

namespace qm37::sim
{

class UnitHttpServer;
class UnitSnmpListener;

class SimFleet : public QObject
{
  public:
    // The units of options.fleet, with the ports, faults, community and fixed
    // readings of options; without fixed readings each unit's climate comes
    // from its address, so a unit reads the same way in every run.
    SimFleet(const SimOptions& options, const SimConsole& console, QObject* parent = nullptr);
    ~SimFleet() override;

    // Binds every unit's ports, then with hearBroadcasts the SNMP port of the
    // broadcast address too. False, with the port and the reason in error,
    // at the first that cannot be bound.
    bool listen(bool hearBroadcasts, QString* error);
    // The start-up lines: each unit's ports and first readings, then one
    // line once all of them listen.
    void announce() const;

    int size() const { return static_cast<int>(m_units.size()); }
    SimulatedUnit& unit(int index) { return *m_units.at(static_cast<size_t>(index)).unit; }
    QHostAddress address(int index) const { return m_units.at(static_cast<size_t>(index)).address; }

  private:
    struct Unit {
        QHostAddress address;
        std::unique_ptr<SimulatedUnit> unit;
        UnitHttpServer* http = nullptr;
        UnitSnmpListener* snmp = nullptr;
    };

    SimOptions m_options;
    SimConsole m_console;
    std::vector<Unit> m_units;
    UnitSnmpListener* m_broadcast = nullptr;
};

} // namespace qm37::sim
