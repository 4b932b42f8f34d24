// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's web server: answers GET and POST for "/temper.xml"
// with the temperature document, as text/xml. A connection is kept for the
// next request when the client asks for it (HTTP/1.0 "Connection:
// keep-alive", or HTTP/1.1 without "Connection: close"), as the unit's small
// embedded server does. Faults for testing change every answer.
#pragma once

#include "unit-sim/SimulatedUnit.h"

#include <QHostAddress>
#include <QObject>
#include <cstddef>
#include <optional>
#include <string>

class QTcpServer;
class QTcpSocket;

namespace qm37::sim
{

struct HttpFaults {
    // The status of every document answer; the document stays the body.
    int status = 200;
    // Milliseconds to wait before each answer.
    int delayMs = 0;
    // When set, "/temper.xml" answers 302 Found with this Location, and the
    // document is served at this path instead.
    std::string redirectTo;
    // The body goes in chunks (Transfer-Encoding: chunked, HTTP/1.1).
    bool chunked = false;
    // At most this many bytes of each answer are sent, then the connection
    // is closed, whatever the client asked.
    std::optional<std::size_t> closeAfterBytes;
};

class UnitHttpServer : public QObject
{
  public:
    UnitHttpServer(SimulatedUnit& unit, HttpFaults faults, QObject* parent = nullptr);

    // False, with the reason in error, when the port cannot be bound. Port 0
    // takes a free port; port() tells which.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;

  private:
    class Connection;
    void accept();

    SimulatedUnit& m_unit;
    HttpFaults m_faults;
    QTcpServer* m_server;
};

} // namespace qm37::sim
