// Output switching: the fan and DTR outputs, their state labels and the
// command that switches them.
#include "app/QM37u1.h"

#include "core/outputs/SnmpDatagram.h"
#include "core/outputs/SnmpSender.h"

#include <QLabel>

namespace
{
// These numbers travel through SendOutputCommand to commandTail, which picks the output by them.
constexpr uint8_t kOutputDtr = 0;
constexpr uint8_t kOutputFan = 1;
} // namespace

void TQM37f1::SetFan(uint8_t On)
{
    // The caption changes before the command goes out, so it shows the state asked for, not one
    // reported back.
    setCaption(laFanState, On ? "Fan: ON" : "Fan: OFF");
    SendOutputCommand(kOutputFan, On ? 1 : 0);
}

void TQM37f1::SetDtr(uint8_t On)
{
    setCaption(laRTSState, On ? "DTR: ON" : "DTR: OFF");
    // Any nonzero On counts as on: 5 would send state 1.
    SendOutputCommand(kOutputDtr, On ? 1 : 0);
}

void TQM37f1::SendOutputCommand(uint8_t Output, uint8_t State)
{
    // When commandTail yields nothing for this pair, no datagram is sent.
    if (const auto tail = qm37::snmp::commandTail(Output, State))
        SendSnmpSet(*tail);
}

void TQM37f1::SendSnmpSet(const std::string& Tail)
{
    qm37::sendSnmpSet(*WSocket2, m_snmpDestination, FCommunity, Tail);
}

void TQM37f1::buFanOnClick(QObject*)
{
    SetFan(1);
}

void TQM37f1::buFanOffClick(QObject*)
{
    SetFan(0);
}

void TQM37f1::buDTROnClick(QObject*)
{
    SetDtr(1);
}

void TQM37f1::buDTROffClick(QObject*)
{
    // Going through SetDtr keeps caption and command together.
    SetDtr(0);
}
