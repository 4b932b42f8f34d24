// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/outputs/OutputSender.h"

#include "core/outputs/SnmpDatagram.h"

#include <stdexcept>

namespace qm37
{

// Each command is turned into a tail and sent with the stored destination and community; send goes
// through sendOutputCommand, so both obey a refusal.
OutputSender::OutputSender(SnmpDestination to, SocketCalls& calls)
    : m_destination(std::move(to)), m_socket(calls)
{
}

void OutputSender::sendOutputCommand(std::uint8_t output, std::uint8_t state)
{
    // Tested before the pair, so even an unknown pair throws.
    if (!m_refusal.empty())
        throw std::invalid_argument(m_refusal);
    if (const auto tail = snmp::commandTail(output, state))
        sendSnmpSet(m_socket, m_destination, m_community, *tail);
}

void OutputSender::send(Output output, bool on)
{
    sendOutputCommand(static_cast<std::uint8_t>(output), on ? 1 : 0);
}

} // namespace qm37
