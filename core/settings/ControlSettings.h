// SPDX-License-Identifier: GPL-3.0-or-later
// Optional settings of how the fan is controlled and where commands go, read
// at start-up beside the others and never written. Each is absent by
// default, and absent means the program behaves as without it:
//   DifferenceToTurnOff=N   a switching band below DifferenceToTurnOn
//   MinimumSwitchSeconds=S  the least time between two switches of the fan
//   WhenReadingsStop=keep|off|on, ReadingsStopSeconds=S
//                           the fan's safe state when readings stop
//   SnmpAddress=A.B.C.D     commands go to this one unit, not to everyone
//   HistoryFile=PATH        a CSV file each completed reading is appended to
//   HistoryDays=N           the history file holds a day; N earlier days kept
// A key with an empty value counts as absent.
#pragma once

#include "core/platform/IniFile.h"
#include "core/reading/FanControl.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm37::settings
{

// HistoryDays at most: a hundred years.
inline constexpr int kMostHistoryDays = 36500;

struct ControlSettings {
    FanOptions fan;
    // The SnmpAddress key's value, when set, and why no command can go to
    // it, when none can.
    std::optional<std::string> snmpAddress;
    std::optional<std::string> snmpAddressRefusal;
    // The HistoryFile key's value, when set.
    std::optional<std::string> historyFile;
    // The HistoryDays key's value: the days' files kept beside the history
    // file besides today's; absent, the file holds every day.
    std::optional<int> historyDays;
    // One sentence for each value that could not be used, saying what
    // applies instead (SnmpAddress is not among them: it sends nothing, and
    // every command says why).
    std::vector<std::string> errors;
    // A line for each key that is set, in the order above: "Key=value" when
    // the value is in force, "Key=value not used: default D in force" when
    // it could not be used and the default D applies instead ("not used: no
    // command is sent" for an SnmpAddress that is not one unit's).
    std::vector<std::string> set;
};

// Reads the keys; onDifference is the switch-on difference read at start,
// which a switch-off difference must stand below.
ControlSettings readControlSettings(const IniFile& ini, std::uint8_t onDifference);

// Why no command can go to this SnmpAddress value, or nothing when commands
// can: it must be the address one unit can have, a dotted IPv4 address that
// is not 0.0.0.0, not a multicast address and not a broadcast address
// (255.255.255.255, or one of localBroadcasts, those of the networks of this
// machine's interfaces), each of which reaches no unit or many.
std::optional<std::string> snmpAddressRefusal(const std::string& value,
                                              const std::vector<std::uint32_t>& localBroadcasts);

} // namespace qm37::settings
