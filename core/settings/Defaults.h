// SPDX-License-Identifier: GPL-3.0-or-later
// The values the program starts from when its settings file says nothing,
// in one place: the settings reader, the window and the simulated unit use
// the same words.
#pragma once

namespace qm37::defaults
{

// The settings file, in the working folder.
inline constexpr char kSettingsFileName[] = "QM37ini.txt";

// The file in the working folder that QM37 locks while it runs there, so
// that a second QM37 in the same folder is refused (FolderLock).
inline constexpr char kLockFileName[] = "QM37.lock";

// The SNMP write community every command carries.
inline constexpr char kCommunity[] = "lantern";

// The address box's text when no address is stored: it stands for an
// address not yet set, and keeps both read buttons disabled.
inline constexpr char kAddressPlaceholder[] = "Set to Corvus's";

// The port box's text when none is stored.
inline constexpr char kPort[] = "80";

// The switch-on difference when none, or no number, is stored.
inline constexpr int kOnDifference = 5;

} // namespace qm37::defaults
