// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/outputs/SnmpSender.h"

#include "core/outputs/SnmpDatagram.h"

namespace qm37
{

namespace
{

// Cleanup on the way out of a failure: its own error would only hide the one
// that matters.
void closeQuietly(UdpSocket& socket) noexcept
{
    try {
        socket.close();
    } catch (const std::exception&) {
    }
}

} // namespace

void sendSnmpSet(UdpSocket& socket, const SnmpDestination& to, std::string_view communitySetting,
                 std::string_view tail)
{
    const std::string datagram = snmp::setRequest(snmp::communityBytes(communitySetting), tail);

    // Only an earlier failure could have left it open; setting LocalPort
    // would then refuse every command from here on.
    if (socket.isOpen())
        closeQuietly(socket);

    try {
        socket.setProto("udp");
        socket.setAddr(to.addr);
        socket.setPort(to.port);
        socket.setLocalPort("0");
        socket.open();
        socket.sendStr(datagram);
        socket.close();
    } catch (...) {
        closeQuietly(socket);
        throw;
    }
}

} // namespace qm37
