// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's SNMP side: takes the SetRequest datagrams on a UDP
// port, reads them with net-snmp and switches the outputs. Nothing is sent
// back. A datagram it refuses is reported on the console and dropped.
//
// One listener can stand for several units at once: a port where broadcasts
// arrive, which every unit on the segment hears. Each of them then acts on
// the datagram, or says why not, on its own console.
#pragma once

#include "unit-sim/SimulatedUnit.h"

#include <QHostAddress>
#include <QObject>
#include <string>
#include <vector>

class QUdpSocket;

namespace qm37::sim
{

class UnitSnmpListener : public QObject
{
  public:
    UnitSnmpListener(SimulatedUnit& unit, std::string writeCommunity, QObject* parent = nullptr);
    UnitSnmpListener(std::vector<SimulatedUnit*> units, std::string writeCommunity,
                     QObject* parent = nullptr);

    // False, with the reason in error, when the port cannot be bound.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;

  private:
    void readPending();

    std::vector<SimulatedUnit*> m_units;
    std::string m_community;
    QUdpSocket* m_socket;
};

} // namespace qm37::sim
