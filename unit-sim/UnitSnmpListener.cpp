// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit-sim/UnitSnmpListener.h"

#include "unit-sim/BindError.h"
#include "unit-sim/SetRequestReader.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace qm37::sim
{

// Delegates to the vector constructor with a one-element list, so a single unit and a shared port
// run the same code.
UnitSnmpListener::UnitSnmpListener(SimulatedUnit& unit, std::string writeCommunity, QObject* parent)
    : UnitSnmpListener(std::vector<SimulatedUnit*>{&unit}, std::move(writeCommunity), parent)
{
}

// The units are held as plain pointers and never deleted here, so they must outlive the listener.
// The socket is its child and goes with it.
UnitSnmpListener::UnitSnmpListener(std::vector<SimulatedUnit*> units, std::string writeCommunity,
                                   QObject* parent)
    : QObject(parent), m_units(std::move(units)), m_community(std::move(writeCommunity)),
      m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &UnitSnmpListener::readPending);
}

bool UnitSnmpListener::listen(const QHostAddress& address, quint16 port, QString* error)
{
    // Not shared: a second listener on the port would take commands meant
    // for this one.
    if (m_socket->bind(address, port, QAbstractSocket::DontShareAddress))
        return true;
    // A caller that doesn't need the reason may pass null.
    if (error)
        *error = bindError(m_socket->error(), m_socket->errorString(), port);
    return false;
}

quint16 UnitSnmpListener::port() const
{
    // After binding to port 0 this is the port the system picked; before a successful bind it is
    // 0.
    return m_socket->localPort();
}

void UnitSnmpListener::readPending()
{
    // One readyRead can stand for several queued datagrams, so the queue is emptied before
    // returning.
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        // Keeps the bytes alive while the string_view points at them. The explicit size lets zero
        // bytes through.
        const QByteArray bytes = datagram.data();
        const SetRequestVerdict verdict = readSetRequest(
            std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), m_community);
        if (!verdict.accepted()) {
            const std::string why = "ignored a datagram from " +
                                    datagram.senderAddress().toString().toStdString() + ":" +
                                    std::to_string(datagram.senderPort()) + ": " + verdict.refusal;
            for (SimulatedUnit* unit : m_units)
                unit->console().warn(why);
            continue;
        }
        // Two units and three commands make six setOutput calls, the first unit's three coming
        // first.
        for (SimulatedUnit* unit : m_units)
            for (const OutputCommand& command : verdict.commands)
                unit->setOutput(command.output, command.on);
    }
}

} // namespace qm37::sim
