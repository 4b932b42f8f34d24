// SPDX-License-Identifier: GPL-3.0-or-later
// Why the simulated unit could not take a port, in words that say what to do
// when the port is one only root may take.
#pragma once

#include <QAbstractSocket>
#include <QString>

namespace qm37::sim
{

inline QString bindError(QAbstractSocket::SocketError error, const QString& text, quint16 port)
{
    if (error != QAbstractSocket::SocketAccessError || port == 0 || port >= 1024)
        return text;
    return text + " (ports below 1024 need root or CAP_NET_BIND_SERVICE: start it inside "
                  "tools/private-net, or choose a port from 1024)";
}

} // namespace qm37::sim
