// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the program's stored settings; see Settings.h.
#include "core/settings/Settings.h"

#include "core/settings/Defaults.h"

namespace qm37::settings
{

namespace
{
constexpr char kCommunity[] = "Community";
constexpr char kIpAddress[] = "IPAddress";
constexpr char kPort[] = "Port";
constexpr char kDifferenceToTurnOn[] = "DifferenceToTurnOn";
} // namespace

std::string settingsFileName()
{
#ifdef _WIN32
    return std::string(".\\") + defaults::kSettingsFileName;
#else
    return std::string("./") + defaults::kSettingsFileName;
#endif
}

std::string settingsFileProblem(const IniFile& ini, bool mustExist)
{
    if (!mustExist && !ini.exists())
        return {};
    const std::string reason = ini.unreadableReason();
    if (reason.empty())
        return {};
    return "Cannot read the settings file " + ini.fileName() + ": " + reason;
}

std::optional<std::string> readOptional(const IniFile& ini, const char* key)
{
    // A key cannot hold a NUL, so this default never comes from a file.
    static const std::string absent(1, '\0');
    std::string value = ini.readString(kSection, key, absent);
    if (value == absent || value.empty())
        return std::nullopt;
    return value;
}

std::string readCommunity(const IniFile& ini)
{
    return ini.readString(kSection, kCommunity, defaults::kCommunity);
}

Stored readStored(const IniFile& ini)
{
    Stored stored;
    stored.ipAddress = ini.readString(kSection, kIpAddress, defaults::kAddressPlaceholder);
    stored.port = ini.readString(kSection, kPort, defaults::kPort);
    // Conversion to an unsigned 8-bit type keeps the low eight bits.
    stored.onDifference = static_cast<uint8_t>(
        ini.readInteger(kSection, kDifferenceToTurnOn, defaults::kOnDifference));
    return stored;
}

void writeStored(IniFile& ini, const Stored& stored)
{
    ini.writeString(kSection, kIpAddress, stored.ipAddress);
    ini.writeString(kSection, kPort, stored.port);
    ini.writeInteger(kSection, kDifferenceToTurnOn, stored.onDifference);
}

} // namespace qm37::settings
