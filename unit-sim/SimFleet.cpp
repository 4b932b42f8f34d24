// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit-sim/SimFleet.h"

#include "unit-sim/TemperDocument.h"
#include "unit-sim/UnitHttpServer.h"
#include "unit-sim/UnitSnmpListener.h"

namespace qm37::sim
{

// Creates every unit with its two servers but opens no port; listen() does that and can report a
// failure.
SimFleet::SimFleet(const SimOptions& options, const SimConsole& console, QObject* parent)
    : QObject(parent), m_options(options), m_console(console)
{
    const FleetLayout layout = options.fleet.value_or(FleetLayout{});
    m_units.reserve(static_cast<size_t>(layout.units));
    for (int i = 0; i < layout.units; ++i) {
        Unit& unit = m_units.emplace_back();
        unit.address = layout.address(i);
        const std::string name = unit.address.toString().toStdString();
        // The unit lives on the heap, so the reference its servers get stays valid even if the
        // vector moves its elements. Given readings apply to every unit alike; without them each
        // unit's climate is chosen by its own IPv4 address.
        unit.unit = std::make_unique<SimulatedUnit>(
            options.readings ? UnitModel(*options.readings, options.readingsStep)
                             : UnitModel(climateFor(unit.address.toIPv4Address())),
            console.withPrefix(name));
        unit.http = new UnitHttpServer(*unit.unit, options.faults, this);
        unit.snmp = new UnitSnmpListener(*unit.unit, options.community, this);
    }
}

// The servers are children of this object and refer to the units, so they go
// before the units do.
SimFleet::~SimFleet()
{
    // Works on a copy of the list, because each deleted child takes itself out of the parent's.
    // Left to QObject's destructor, which runs after the members are gone, the servers would
    // outlive the units they refer to.
    const QObjectList servers = children();
    qDeleteAll(servers);
}

// Stops at the first port that cannot be taken and leaves those already open as they are. The
// error pointer must not be null; it is written only on failure.
bool SimFleet::listen(bool hearBroadcasts, QString* error)
{
    auto fail = [error](const char* protocol, const QHostAddress& address, quint16 port,
                        const QString& why) {
        *error = QStringLiteral("cannot listen on %1 %2:%3: %4")
                     .arg(protocol, address.toString())
                     .arg(port)
                     .arg(why);
        return false;
    };
    QString why;
    for (Unit& unit : m_units) {
        if (!unit.http->listen(unit.address, m_options.httpPort, &why))
            return fail("TCP", unit.address, m_options.httpPort, why);
        if (!unit.snmp->listen(unit.address, m_options.snmpPort, &why))
            return fail("UDP", unit.address, m_options.snmpPort, why);
    }
    if (!hearBroadcasts)
        return true;
    // Plain pointers: m_units keeps ownership, and the destructor deletes the broadcast listener
    // before the units.
    std::vector<SimulatedUnit*> everyUnit;
    for (Unit& unit : m_units)
        everyUnit.push_back(unit.unit.get());
    m_broadcast = new UnitSnmpListener(std::move(everyUnit), m_options.community, this);
    // Bound to the broadcast address itself, it hears only broadcasts and
    // leaves each unit's own datagrams to that unit's socket.
    if (!m_broadcast->listen(QHostAddress::Broadcast, m_options.snmpPort, &why))
        return fail("UDP", QHostAddress(QHostAddress::Broadcast), m_options.snmpPort, why);
    return true;
}

// Meant to follow a listen() that returned true, since it asks the servers for their ports and
// takes a set m_broadcast to mean that broadcasts are heard.
void SimFleet::announce() const
{
    for (const Unit& unit : m_units) {
        const std::string address = unit.address.toString().toStdString();
        const SimConsole& console = unit.unit->console();
        console.say("HTTP listening on " + address + ":" + std::to_string(unit.http->port()));
        console.say("SNMP listening on " + address + ":" + std::to_string(unit.snmp->port()));
        const Readings start = unit.unit->readings();
        // "Fixed" needs both given readings and a step of 0; given readings with another step, or
        // readings from a climate, are only where the unit starts.
        console.say(std::string(m_options.readings && m_options.readingsStep == 0
                                    ? "readings fixed at "
                                    : "readings start at ") +
                    readingText(start.sensor1) + " and " + readingText(start.sensor2) + " deg F");
    }
    if (m_broadcast)
        m_console.say("SNMP broadcasts heard on 255.255.255.255:" +
                      std::to_string(m_broadcast->port()) + ", by every unit");
    else
        m_console.warn("SNMP broadcasts are not heard: this network reaches beyond this "
                       "machine (inside tools/private-net they are)");
    // FleetCpu.cpp looks for " units listening, " in this output to know that the simulator is
    // ready; with other words it would wait out its 30 seconds and give up. It comes last, after
    // every unit's own lines, and needs at least one unit for front() and back().
    m_console.say(std::to_string(m_units.size()) + " units listening, " +
                  m_units.front().address.toString().toStdString() + " to " +
                  m_units.back().address.toString().toStdString());
}

} // namespace qm37::sim
