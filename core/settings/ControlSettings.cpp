// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/ControlSettings.h"

#include "core/platform/Ascii.h"
#include "core/platform/Digits.h"
#include "core/platform/NetworkScope.h"
#include "core/settings/Settings.h"

#include <algorithm>

namespace qm37::settings
{

namespace
{

// Turns the settings file's fan, SNMP address and history keys into one ControlSettings, so that a
// bad value in one key never stops the others from being read. Each key present goes through the
// same steps: its text is fetched, checked against its range or word list, and stored only if it
// passes, the SNMP address excepted. Either way one line about it joins the set list, in the order
// the keys are read here. A refused number or word also adds a message to errors, while a refused
// address is reported through its own field. A key that is absent leaves its default and no line.
constexpr char kDifferenceToTurnOff[] = "DifferenceToTurnOff";
constexpr char kMinimumSwitchSeconds[] = "MinimumSwitchSeconds";
constexpr char kWhenReadingsStop[] = "WhenReadingsStop";
constexpr char kReadingsStopSeconds[] = "ReadingsStopSeconds";
constexpr char kSnmpAddress[] = "SnmpAddress";
constexpr char kHistoryFile[] = "HistoryFile";
constexpr char kHistoryDays[] = "HistoryDays";
// One day in seconds, the upper limit for both durations. The error messages below spell out 86400
// themselves, so a new limit must be changed there too.
constexpr std::int32_t kMostSeconds = 86400;

// The log lists every key set, and says of a value that could not be used
// what applies in its place, so that no line shows a value as in force that
// is not.
void inForce(ControlSettings& read, const char* key, const std::string& value)
{
    read.set.push_back(std::string(key) + "=" + value);
}

void notUsed(ControlSettings& read, const char* key, const std::string& value,
             const std::string& instead)
{
    // For example, WhenReadingsStop=maybe gives "WhenReadingsStop=maybe not used: default keep in
    // force".
    read.set.push_back(std::string(key) + "=" + value + " not used: " + instead);
}

std::string defaultInForce(const std::string& value)
{
    return "default " + value + " in force";
}

// Both bounds are inclusive. Text that is no number and a number out of range give the same empty
// result, so each caller's message has to cover both cases.
std::optional<std::int32_t> wholeNumber(const std::string& value, std::int32_t least,
                                        std::int32_t most)
{
    const auto number = parseIniInteger(value);
    if (!number || *number < least || *number > most)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<std::string> snmpAddressRefusal(const std::string& value,
                                              const std::vector<std::uint32_t>& localBroadcasts)
{
    const auto address = parseIpv4(value);
    std::string what;
    if (!address)
        what = "is not a dotted IPv4 address";
    else if (*address == 0)
        what = "is no unit's address";
    else if ((*address >> 28) == 0xE)
        what = "is a multicast address, not one unit's";
    else if (*address == 0xFFFFFFFFu)
        what = "is the broadcast address, not one unit's";
    else if (std::find(localBroadcasts.begin(), localBroadcasts.end(), *address) !=
             localBroadcasts.end())
        what = "is the broadcast address of a local network, not one unit's";
    else
        return std::nullopt;
    return std::string(kSnmpAddress) + "=" + value + " in the settings file " + what +
           ": no command is sent";
}

ControlSettings readControlSettings(const IniFile& ini, std::uint8_t onDifference)
{
    ControlSettings read;
    // Never modified: it supplies the default figures quoted in the log lines, which therefore
    // follow FanOptions when a default changes.
    const FanOptions byDefault;
    if (const auto value = readOptional(ini, kDifferenceToTurnOff)) {
        // The range is that of the 8-bit field, so the cast below loses nothing. The value must
        // also lie strictly below onDifference: with 5, 4 is taken and 5 refused; with 0, every
        // value is refused.
        const auto off = wholeNumber(*value, 0, 255);
        if (!off)
            read.errors.push_back(std::string(kDifferenceToTurnOff) + "=" + *value +
                                  " is not a whole number from 0 to 255: the fan follows "
                                  "the switch-on difference alone");
        else if (*off >= onDifference)
            read.errors.push_back(std::string(kDifferenceToTurnOff) + "=" + *value +
                                  " is not below the switch-on difference " +
                                  std::to_string(onDifference) +
                                  ": the fan follows the switch-on difference alone");
        else
            read.fan.offDifference = static_cast<std::uint8_t>(*off);
        // Both refusals above leave the field untouched, so this one test picks the log line for
        // all three outcomes.
        if (read.fan.offDifference)
            inForce(read, kDifferenceToTurnOff, *value);
        else
            notUsed(read, kDifferenceToTurnOff, *value, defaultInForce("none"));
    }
    if (const auto value = readOptional(ini, kMinimumSwitchSeconds)) {
        // Zero is accepted here, unlike for ReadingsStopSeconds, which starts at 1.
        if (const auto seconds = wholeNumber(*value, 0, kMostSeconds)) {
            read.fan.minimumSwitch = std::chrono::seconds(*seconds);
            inForce(read, kMinimumSwitchSeconds, *value);
        } else {
            read.errors.push_back(std::string(kMinimumSwitchSeconds) + "=" + *value +
                                  " is not a whole number of seconds from 0 to 86400: the "
                                  "fan may switch after every reading");
            notUsed(read, kMinimumSwitchSeconds, *value,
                    defaultInForce(std::to_string(byDefault.minimumSwitch.count())));
        }
    }
    if (const auto value = readOptional(ini, kWhenReadingsStop)) {
        // Only the comparison ignores case: "OFF" selects Off, and the log still shows the value
        // as it was written.
        const std::string word = ascii::lowered(*value);
        bool known = true;
        if (word == "keep")
            read.fan.whenReadingsStop = WhenReadingsStop::Keep;
        else if (word == "off")
            read.fan.whenReadingsStop = WhenReadingsStop::Off;
        else if (word == "on")
            read.fan.whenReadingsStop = WhenReadingsStop::On;
        else
            known = false;
        if (known) {
            inForce(read, kWhenReadingsStop, *value);
        } else {
            read.errors.push_back(std::string(kWhenReadingsStop) + "=" + *value +
                                  " is not keep, off or on: the fan stays as it is when "
                                  "readings stop");
            notUsed(read, kWhenReadingsStop, *value, defaultInForce("keep"));
        }
    }
    if (const auto value = readOptional(ini, kReadingsStopSeconds)) {
        if (const auto seconds = wholeNumber(*value, 1, kMostSeconds)) {
            read.fan.readingsStopAfter = std::chrono::seconds(*seconds);
            inForce(read, kReadingsStopSeconds, *value);
        } else {
            // The 60 s here is fixed text, whereas the log line below takes its figure from
            // FanOptions; a changed default needs both to agree.
            read.errors.push_back(std::string(kReadingsStopSeconds) + "=" + *value +
                                  " is not a whole number of seconds from 1 to 86400: "
                                  "readings count as stopped after 60 s");
            notUsed(read, kReadingsStopSeconds, *value,
                    defaultInForce(std::to_string(byDefault.readingsStopAfter.count())));
        }
    }
    if (const auto value = readOptional(ini, kSnmpAddress)) {
        // The address is stored even when it is refused, so code that sends must look at
        // snmpAddressRefusal before using it.
        read.snmpAddress = *value;
        read.snmpAddressRefusal = snmpAddressRefusal(*value, localBroadcastAddresses());
        // Broadcasting instead would switch every unit: nothing is sent.
        if (read.snmpAddressRefusal)
            notUsed(read, kSnmpAddress, *value, "no command is sent");
        else
            inForce(read, kSnmpAddress, *value);
    }
    if (const auto value = readOptional(ini, kHistoryFile)) {
        // The name is taken as written, with no check at this point.
        read.historyFile = *value;
        inForce(read, kHistoryFile, *value);
    }
    if (const auto value = readOptional(ini, kHistoryDays)) {
        // On refusal historyDays keeps its initial state. HistoryDays is checked and logged
        // whether or not HistoryFile is set.
        if (const auto days = wholeNumber(*value, 1, kMostHistoryDays)) {
            read.historyDays = *days;
            inForce(read, kHistoryDays, *value);
        } else {
            read.errors.push_back(std::string(kHistoryDays) + "=" + *value +
                                  " is not a whole number of days from 1 to " +
                                  std::to_string(kMostHistoryDays) + ": every day is kept");
            notUsed(read, kHistoryDays, *value, "every day is kept");
        }
    }
    return read;
}

} // namespace qm37::settings
