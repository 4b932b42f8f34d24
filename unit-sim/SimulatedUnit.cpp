// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit-sim/SimulatedUnit.h"

namespace qm37::sim
{

SimulatedUnit::SimulatedUnit(UnitModel model, SimConsole console)
    : m_model(std::move(model)), m_console(std::move(console))
{
    m_clock.start();
}

void SimulatedUnit::catchUp()
{
    m_model.advanceTo(static_cast<double>(m_clock.elapsed()) / 1000.0);
}

Readings SimulatedUnit::readings()
{
    catchUp();
    return m_model.readings();
}

void SimulatedUnit::setOutput(Output output, bool on)
{
    // The time before the switch ran with the old state.
    catchUp();
    if (m_model.setOutput(output, on))
        m_console.say(std::string(outputName(output)) + (on ? " on" : " off"));
}

} // namespace qm37::sim
