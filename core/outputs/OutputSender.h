// SPDX-License-Identifier: GPL-3.0-or-later
// Sends the unit's output commands: the community, the destination and the
// one-shot socket together, with one call per command.
#pragma once

#include "core/outputs/SnmpSender.h"
#include "core/platform/UdpSocket.h"
#include "core/settings/Defaults.h"

#include <cstdint>
#include <string>

namespace qm37
{

// The unit's outputs, by the number a command selects them with.
enum class Output : std::uint8_t { Dtr = 0, Fan = 1 };

class OutputSender
{
  public:
    // Commands go to `to`: 255.255.255.255 port 161 unless told otherwise.
    explicit OutputSender(SnmpDestination to = {}, SocketCalls& calls = SocketCalls::system());

    // The Community setting every command carries (UTF-8, one byte per
    // character on the wire); "lantern" until set.
    void setCommunity(std::string community) { m_community = std::move(community); }
    const std::string& community() const { return m_community; }

    void setDestination(SnmpDestination to) { m_destination = std::move(to); }

    // From now on every command fails with std::invalid_argument(reason) and
    // nothing is sent: for a destination that is set but cannot be used,
    // where sending to everyone instead would switch every unit.
    void refuseCommands(std::string reason) { m_refusal = std::move(reason); }

    // Sends the command for an output (0 DTR, 1 fan) and a state (0 off,
    // 1 on); any other pair sends nothing. Failures throw as sendSnmpSet's.
    void sendOutputCommand(std::uint8_t output, std::uint8_t state);

    // The same for a switch: an output turned on or off.
    void send(Output output, bool on);

  private:
    SnmpDestination m_destination;
    UdpSocket m_socket;
    std::string m_community = defaults::kCommunity;
    std::string m_refusal;
};

} // namespace qm37
