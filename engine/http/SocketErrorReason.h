// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's socket errors as a failed request reports them: the Windows Sockets
// number, through the core's table, and its description.
#pragma once

#include <QAbstractSocket>
#include <QString>

namespace qm37
{

// The Windows Sockets number for the socket's last error.
int winsockErrorOf(const QAbstractSocket& socket);

// For instance "Connection refused (Error #10061)".
QString socketErrorReason(int winsockError);

} // namespace qm37
