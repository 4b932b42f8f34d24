// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's SNMP side: takes the SetRequest datagrams on a UDP
// port, reads them with net-snmp and switches the outputs. Nothing is sent
// back. A datagram it refuses is reported on the console and dropped.
#pragma once

#include "unit-sim/SimulatedUnit.h"

#include <QHostAddress>
#include <QObject>
#include <string>

class QUdpSocket;

namespace qm37::sim
{

class UnitSnmpListener : public QObject
{
  public:
    UnitSnmpListener(SimulatedUnit& unit, std::string writeCommunity, QObject* parent = nullptr);

    // False, with the reason in error, when the port cannot be bound.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;

  private:
    void readPending();

    SimulatedUnit& m_unit;
    std::string m_community;
    QUdpSocket* m_socket;
};

} // namespace qm37::sim
