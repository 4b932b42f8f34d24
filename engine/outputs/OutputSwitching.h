// SPDX-License-Identifier: GPL-3.0-or-later
// Switching the unit's fan and DTR outputs: the state each is asked to take
// is announced first (the window's labels show it), then its command goes
// out. Nothing is read back from the unit; the state announced is the state
// last requested, whether or not the command could be sent.
#pragma once

#include "core/outputs/OutputSender.h"

#include <QObject>
#include <cstdint>
#include <string>

namespace qm37
{

class OutputSwitching : public QObject
{
    Q_OBJECT
  public:
    explicit OutputSwitching(SnmpDestination to = {}, QObject* parent = nullptr);

    void setCommunity(std::string community) { m_sender.setCommunity(std::move(community)); }

    // Where commands go from now on; or, for a destination set but unusable,
    // the reason every command fails with.
    void setDestination(SnmpDestination to) { m_sender.setDestination(std::move(to)); }
    void refuseCommands(std::string reason) { m_sender.refuseCommands(std::move(reason)); }

    // Any non-zero byte means on. Announce the state, then send the command;
    // a failure to send throws (ESocketException, or std::invalid_argument
    // for a community that cannot be sent) after the announcement.
    void SetFan(std::uint8_t On);
    void SetDtr(std::uint8_t On);

  signals:
    void outputRequested(qm37::Output output, bool on);

  private:
    void SendOutputCommand(std::uint8_t Output, std::uint8_t State);

    OutputSender m_sender; // its socket is the one every command goes through
};

} // namespace qm37
