// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit-sim/UnitModel.h"

#include <cmath>

namespace qm37::sim
{

namespace
{

constexpr double kRoom = 68.0;       // deg F, sensor 2
constexpr double kStart = 70.0;      // deg F, sensor 1 at power-up
constexpr double kWarming = 0.3;     // deg F per second while nothing cools
constexpr double kCooling = 0.2;     // per second, times the difference, at full flow
constexpr double kAirflowLag = 10.0; // seconds for the flow to follow the fan
constexpr double kStep = 0.05;       // seconds per integration step

} // namespace

const char* outputName(Output output)
{
    return output == Output::Fan ? "fan" : "DTR";
}

UnitModel::UnitModel() : m_readings{kStart, kRoom} {}

UnitModel::UnitModel(Readings fixed) : m_readings(fixed), m_fixed(true) {}

void UnitModel::advance(double seconds)
{
    if (m_fixed || !(seconds > 0))
        return;
    const double fan = m_fan.value_or(false) ? 1.0 : 0.0;
    for (double left = seconds; left > 0; left -= kStep) {
        const double dt = left < kStep ? left : kStep;
        m_airflow += (fan - m_airflow) * (1.0 - std::exp(-dt / kAirflowLag));
        const double above = m_readings.sensor1 - m_readings.sensor2;
        m_readings.sensor1 += (kWarming - m_airflow * kCooling * above) * dt;
    }
}

void UnitModel::advanceTo(double time)
{
    if (time > m_time) {
        advance(time - m_time);
        m_time = time;
    }
}

bool UnitModel::setOutput(Output output, bool on)
{
    std::optional<bool>& state = output == Output::Fan ? m_fan : m_dtr;
    const bool changed = state != on;
    state = on;
    return changed;
}

std::optional<bool> UnitModel::output(Output output) const
{
    return output == Output::Fan ? m_fan : m_dtr;
}

} // namespace qm37::sim
