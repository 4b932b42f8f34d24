// SPDX-License-Identifier: GPL-3.0-or-later
// The program's stored settings: the SNMP write community, the unit's
// address, the port text and the switch-on difference, kept in the settings
// file in the working directory. Start-up reads them, shutdown writes the
// last three back; the form calls these at those points.
#pragma once

#include "core/platform/IniFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qm37::settings
{

inline constexpr char kSection[] = "Settings";

// The settings file in the working directory, named relative to it.
std::string settingsFileName();

// "Cannot read the settings file NAME: REASON" when the file cannot be read
// (it is a folder, a FIFO, a device, larger than IniFile::kMaxBytes, or the
// system says why), which a start-up tells rather than reading defaults in
// its place; empty when it can be read, and for a missing file unless
// mustExist (a start without one takes the defaults).
std::string settingsFileProblem(const IniFile& ini, bool mustExist);

// An optional key's value in the [Settings] section; nothing when the key is
// absent or empty (both mean "not set").
std::optional<std::string> readOptional(const IniFile& ini, const char* key);

// The community placed in every datagram; "lantern" when not set.
std::string readCommunity(const IniFile& ini);

struct Stored {
    std::string ipAddress;
    std::string port;
    uint8_t onDifference = 0;
};

// Address ("Set to Corvus's" when not set, the placeholder that keeps the
// read buttons disabled), port text ("80") and difference (5; only its low
// eight bits are kept, so 300 reads as 44 and -1 as 255).
Stored readStored(const IniFile& ini);

// Writes address, port and difference in this order. The first write that
// fails throws IniWriteError and the later ones are not made.
void writeStored(IniFile& ini, const Stored& stored);

} // namespace qm37::settings
