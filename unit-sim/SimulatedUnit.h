// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's shared state as both of its servers see it: the model
// run on the wall clock, and the console the servers report to.
#pragma once

#include "unit-sim/SimConsole.h"
#include "unit-sim/UnitModel.h"

#include <QElapsedTimer>

namespace qm37::sim
{

class SimulatedUnit
{
  public:
    SimulatedUnit(UnitModel model, SimConsole console);

    // The readings now: the model first catches up with the time passed.
    Readings readings();
    // A document was served with the readings now (see
    // UnitModel::documentServed).
    void documentServed() { m_model.documentServed(); }
    // Switches an output at this moment and reports a change on the console.
    void setOutput(Output output, bool on);

    const UnitModel& model() const { return m_model; }
    const SimConsole& console() const { return m_console; }

  private:
    void catchUp();

    UnitModel m_model;
    SimConsole m_console;
    QElapsedTimer m_clock;
};

} // namespace qm37::sim
