// SPDX-License-Identifier: GPL-3.0-or-later
// Switching the unit's fan and DTR outputs: the state each is asked to take
// is announced first (a face shows it), then its command goes out. Nothing
// is read back from the unit; the state announced is the state last
// requested, whether or not the command could be sent.
#pragma once

#include "core/outputs/OutputSender.h"
#include "engine/ThermostatEvents.h"

#include <QObject>
#include <QString>
#include <string>

namespace qm37
{

class OutputSwitching : public QObject
{
    Q_OBJECT
  public:
    explicit OutputSwitching(SnmpDestination to = {}, QObject* parent = nullptr);

    void setCommunity(std::string community) { m_sender.setCommunity(std::move(community)); }
    const std::string& community() const { return m_sender.community(); }

    // Where commands go from now on; or, for a destination set but unusable,
    // the reason every command fails with.
    void setDestination(SnmpDestination to) { m_sender.setDestination(std::move(to)); }
    void refuseCommands(std::string reason) { m_sender.refuseCommands(std::move(reason)); }

    // Announces the state (switched), then sends the command; a failure to
    // send is told (failed) and thrown (ESocketException, or
    // std::invalid_argument for a community that cannot be sent) after the
    // announcement.
    void switchOutput(Output output, bool on, SwitchCause cause);

  signals:
    void switched(qm37::Output output, bool on, qm37::SwitchCause cause);
    // The command could not be sent, and why; whoever catches the throw
    // decides what the user is told, this tells each failure once whatever
    // asked for the command.
    void failed(qm37::Output output, bool on, const QString& reason);

  private:
    OutputSender m_sender; // its socket is the one every command goes through
};

} // namespace qm37
