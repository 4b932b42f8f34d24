// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/outputs/OutputSwitching.h"

namespace qm37
{

OutputSwitching::OutputSwitching(SnmpDestination to, QObject* parent)
    : QObject(parent), m_sender(std::move(to))
{
}

void OutputSwitching::SetFan(std::uint8_t On)
{
    emit outputRequested(Output::Fan, On != 0);
    SendOutputCommand(static_cast<std::uint8_t>(Output::Fan), On ? 1 : 0);
}

void OutputSwitching::SetDtr(std::uint8_t On)
{
    emit outputRequested(Output::Dtr, On != 0);
    SendOutputCommand(static_cast<std::uint8_t>(Output::Dtr), On ? 1 : 0);
}

void OutputSwitching::SendOutputCommand(std::uint8_t Output, std::uint8_t State)
{
    m_sender.sendOutputCommand(Output, State);
}

} // namespace qm37
