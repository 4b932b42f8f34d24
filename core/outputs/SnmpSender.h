// SPDX-License-Identifier: GPL-3.0-or-later
// Sends one output command: builds the SetRequest datagram and pushes it
// through a one-shot UDP socket (set properties, open, send, close).
#pragma once

#include "core/platform/UdpSocket.h"

#include <string>
#include <string_view>

namespace qm37
{

// Where commands go: every unit on the segment, on the SNMP port. Tests aim
// it at a loopback port instead.
struct SnmpDestination {
    std::string addr = "255.255.255.255";
    std::string port = "161";
};

// Sends the SetRequest with the Community setting's bytes and the 4-byte
// command tail. A bad setting or tail throws std::invalid_argument before the
// socket is touched; a socket failure throws ESocketException. Either way
// the socket is closed at its defaults afterwards (a socket found open at
// the start is closed first), so one failure never blocks later commands.
void sendSnmpSet(UdpSocket& socket, const SnmpDestination& to, std::string_view communitySetting,
                 std::string_view tail);

} // namespace qm37
