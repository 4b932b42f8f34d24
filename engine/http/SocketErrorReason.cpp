// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/http/SocketErrorReason.h"

#include "core/platform/SocketErrors.h"

namespace qm37
{

// The core's table is keyed by the values of Qt's public enum.
static_assert(QAbstractSocket::ConnectionRefusedError == qtsocket::ConnectionRefusedError &&
              QAbstractSocket::RemoteHostClosedError == qtsocket::RemoteHostClosedError &&
              QAbstractSocket::HostNotFoundError == qtsocket::HostNotFoundError &&
              QAbstractSocket::SocketAccessError == qtsocket::SocketAccessError &&
              QAbstractSocket::SocketResourceError == qtsocket::SocketResourceError &&
              QAbstractSocket::SocketTimeoutError == qtsocket::SocketTimeoutError &&
              QAbstractSocket::DatagramTooLargeError == qtsocket::DatagramTooLargeError &&
              QAbstractSocket::NetworkError == qtsocket::NetworkError &&
              QAbstractSocket::AddressInUseError == qtsocket::AddressInUseError &&
              QAbstractSocket::SocketAddressNotAvailableError ==
                  qtsocket::SocketAddressNotAvailableError);

// The enum value goes to the core's table as a plain number, with no mapping here, which is right
// only as long as the static_assert above holds. The socket's text goes with it, so both must be
// read while the socket still holds the failure in question, before it is used again.
int winsockErrorOf(const QAbstractSocket& socket)
{
    return winsockErrorFromQtSocketError(socket.error(), socket.errorString().toStdString());
}

QString socketErrorReason(int winsockError)
{
    // fromStdString() reads the bytes as UTF-8, so the core's description has to be in that
    // encoding.
    return QString::fromStdString(winsockErrorReason(winsockError));
}

} // namespace qm37
