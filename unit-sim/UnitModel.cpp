// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit-sim/UnitModel.h"

#include <cmath>
#include <random>

namespace qm37::sim
{

namespace
{

constexpr double kStep = 0.05; // seconds per integration step

} // namespace

const char* outputName(Output output)
{
    return output == Output::Fan ? "fan" : "DTR";
}

Climate climateFor(std::uint32_t seed)
{
    // The engine's output is fixed by the standard, unlike the distributions'
    // algorithms, so a seed gives the same climate with any library.
    std::mt19937 engine(seed);
    auto between = [&engine](double low, double high) {
        return low + (high - low) * (static_cast<double>(engine()) / 4294967296.0);
    };
    Climate climate;
    climate.room = between(62.0, 74.0);
    climate.start = climate.room + between(0.5, 3.5);
    climate.warming = between(0.2, 0.4);
    // At full flow sensor 1 settles warming / cooling above sensor 2: at most
    // 2 degrees with these ranges.
    climate.cooling = between(0.2, 0.3);
    climate.airflowLag = between(7.0, 13.0);
    return climate;
}

UnitModel::UnitModel(const Climate& climate)
    : m_climate(climate), m_readings{climate.start, climate.room}
{
}

UnitModel::UnitModel(Readings fixed) : m_readings(fixed), m_fixed(true) {}

UnitModel::UnitModel(Readings fixed, double step)
    : m_readings(fixed), m_fixed(true), m_start(fixed), m_step(step)
{
}

void UnitModel::documentServed()
{
    if (m_step == 0)
        return;
    ++m_served;
    // Up kWalkDocuments steps, then down as many: a triangle, so the
    // readings stay within a few degrees however long it runs.
    const long phase = m_served % (2 * kWalkDocuments);
    const double steps = double(phase <= kWalkDocuments ? phase : 2 * kWalkDocuments - phase);
    m_readings.sensor1 = m_start.sensor1 + steps * m_step;
    m_readings.sensor2 = m_start.sensor2 - steps * m_step;
}

void UnitModel::advance(double seconds)
{
    if (m_fixed || !(seconds > 0))
        return;
    const double fan = m_fan.value_or(false) ? 1.0 : 0.0;
    for (double left = seconds; left > 0; left -= kStep) {
        const double dt = left < kStep ? left : kStep;
        m_airflow += (fan - m_airflow) * (1.0 - std::exp(-dt / m_climate.airflowLag));
        const double above = m_readings.sensor1 - m_readings.sensor2;
        m_readings.sensor1 += (m_climate.warming - m_airflow * m_climate.cooling * above) * dt;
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
