// SPDX-License-Identifier: GPL-3.0-or-later
// A TCP port on 127.0.0.1 where nothing listens now: for a peer a test is
// about to start there, or for a connection that must be refused.
#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace qm37::test
{

// 0 when no port could be had.
inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace qm37::test
