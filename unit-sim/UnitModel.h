// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's state: its two switchable outputs and the two
// temperatures it reports. A small thermal model moves the readings so that a
// running QM37 visibly cycles the fan; fixed readings stand still for tests.
#pragma once

#include <cstdint>
#include <optional>

namespace qm37::sim
{

// The unit's output numbers, the last arc of each output's object.
enum class Output { Dtr = 1, Fan = 2 };

const char* outputName(Output output);

struct Readings {
    double sensor1 = 0;
    double sensor2 = 0;
};

// What makes a unit's readings move as they do. The defaults are the one
// unit of a plain start.
struct Climate {
    double room = 68.0;       // deg F, sensor 2
    double start = 70.0;      // deg F, sensor 1 at power-up
    double warming = 0.3;     // deg F per second while nothing cools
    double cooling = 0.2;     // per second, times the difference, at full flow
    double airflowLag = 10.0; // seconds for the flow to follow the fan
};

// A climate of its own for each seed, so that units started together read
// differently from the start and drift further apart. The same seed always
// gives the same climate. Each one stays where QM37's default rule works:
// sensor 1 starts less than 4 degrees above sensor 2, below the default
// switch-on line, and the fan at full flow holds it within 2 degrees of it.
Climate climateFor(std::uint32_t seed);

class UnitModel
{
  public:
    // A moving model: sensor 2 stays at room temperature, sensor 1 starts a
    // little above it and warms up while the fan is off.
    UnitModel() : UnitModel(Climate{}) {}
    explicit UnitModel(const Climate& climate);
    // Readings that never move, whatever the outputs do.
    explicit UnitModel(Readings fixed);
    // Readings that start at fixed and move by step degrees with each
    // document served (documentServed): sensor 1 up and sensor 2 down for
    // kWalkDocuments documents, then back as far, and so on, whatever the
    // outputs do. Two documents in a row never carry the same readings
    // when step is at least 0.1 (the document's one decimal).
    UnitModel(Readings fixed, double step);
    static constexpr int kWalkDocuments = 20;

    Readings readings() const { return m_readings; }
    bool fixed() const { return m_fixed; }

    // A document has been served with the readings: readings with a step
    // take it.
    void documentServed();

    // Lets seconds of simulated time pass. Sensor 1 warms slowly while the
    // fan is off; while it runs, sensor 1 falls towards sensor 2. The air
    // flow follows the fan with a lag, as a real fan and room do, so the
    // fan's runs and pauses last several readings.
    void advance(double seconds);
    // The same, up to a point in time counted in seconds from any fixed
    // start; earlier times change nothing.
    void advanceTo(double time);

    // Sets an output; true when its state changed. An output's state is
    // unknown until the first command, which therefore always counts as a
    // change.
    bool setOutput(Output output, bool on);
    std::optional<bool> output(Output output) const;

  private:
    Climate m_climate;
    Readings m_readings;
    bool m_fixed = false;
    Readings m_start;
    double m_step = 0;
    long m_served = 0;
    double m_airflow = 0; // 0 still air to 1 full flow
    double m_time = 0;
    std::optional<bool> m_dtr;
    std::optional<bool> m_fan;
};

} // namespace qm37::sim
