// SPDX-License-Identifier: GPL-3.0-or-later
// The optional control keys: what each value gives, and what a value that
// cannot be used says and leaves in place.
#include "core/settings/ControlSettings.h"

#include "core/platform/NetworkScope.h"
#include "tests/support/Isolation.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qm37::settings
{
namespace
{

using namespace std::chrono_literals;

// Writes the given keys into a settings file in a temporary folder, reads them with
// readControlSettings and checks what comes back. A result holds the values the fan follows, the
// SNMP address with any reason for refusing it, the errors, and in "set" one log line for each key
// that has a value. Most tests run tables of single keys through readFrom, whose default switch-on
// difference of 5 is the limit that DifferenceToTurnOff is measured against. The address rules are
// also tested directly through snmpAddressRefusal with a made-up list of networks, and on Linux
// with a real one.
ControlSettings readFrom(const std::string& keys, std::uint8_t onDifference = 5)
{
    test::TempDir dir;
    // The keys follow the section line directly, so they belong to [Settings] without naming it.
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=10.0.0.9\n" + keys);
    return readControlSettings(IniFile(dir.file("QM37ini.txt").string()), onDifference);
}

TEST(ControlSettingsTest, AbsentOrEmptyKeysChangeNothing)
{
    // A key with nothing after "=" counts as absent: it gives the default, no error and no line in
    // "set". Both rows must therefore give the same result.
    for (const std::string keys :
         {"", "DifferenceToTurnOff=\nMinimumSwitchSeconds=\nWhenReadingsStop=\n"
              "ReadingsStopSeconds=\nSnmpAddress=\nHistoryDays=\n"}) {
        const ControlSettings read = readFrom(keys);
        EXPECT_EQ(read.fan.offDifference, std::nullopt);
        EXPECT_EQ(read.fan.minimumSwitch, 0s);
        EXPECT_EQ(read.fan.whenReadingsStop, WhenReadingsStop::Keep);
        // The waiting time has its default even while WhenReadingsStop is Keep.
        EXPECT_EQ(read.fan.readingsStopAfter, 60s);
        EXPECT_EQ(read.snmpAddress, std::nullopt);
        EXPECT_EQ(read.historyDays, std::nullopt);
        EXPECT_TRUE(read.errors.empty());
        EXPECT_TRUE(read.set.empty());
    }
}

TEST(ControlSettingsTest, EachKeyAsTheFileGivesIt)
{
    const ControlSettings read =
        readFrom("DifferenceToTurnOff=2\nMinimumSwitchSeconds=0x3C\nWhenReadingsStop=Off\n"
                 "ReadingsStopSeconds=90\nSnmpAddress=192.168.0.26\n");
    // Accepted because 2 is below the switch-on difference of 5.
    EXPECT_EQ(read.fan.offDifference, 2);
    // Hexadecimal is read as a number, 0x3C being 60, while the line in "set" below keeps the
    // spelling of the file.
    EXPECT_EQ(read.fan.minimumSwitch, 60s);
    EXPECT_EQ(read.fan.whenReadingsStop, WhenReadingsStop::Off);
    EXPECT_EQ(read.fan.readingsStopAfter, 90s);
    EXPECT_EQ(read.snmpAddress, "192.168.0.26");
    EXPECT_EQ(read.snmpAddressRefusal, std::nullopt);
    EXPECT_TRUE(read.errors.empty());
    EXPECT_EQ(read.set,
              (std::vector<std::string>{"DifferenceToTurnOff=2", "MinimumSwitchSeconds=0x3C",
                                        "WhenReadingsStop=Off", "ReadingsStopSeconds=90",
                                        "SnmpAddress=192.168.0.26"}));
    // The word is matched without regard to case: "on" here, "Off" above and "KEEP" further down
    // are all accepted.
    EXPECT_EQ(readFrom("WhenReadingsStop=on\n").fan.whenReadingsStop, WhenReadingsStop::On);
}

TEST(ControlSettingsTest, AValueThatCannotBeUsedSaysSoAndTheDefaultApplies)
{
    // Each row spoils one key and leaves the others out, so the checks after it can expect the
    // default in every fan value. The value 5 lies within 0 to 255 but is not below the switch-on
    // difference, so it gets a message of its own instead of the one about the range.
    struct Case {
        std::string keys;
        std::string error;
    } cases[] = {
        {"DifferenceToTurnOff=abc", "DifferenceToTurnOff=abc is not a whole number from 0 to "
                                    "255: the fan follows the switch-on difference alone"},
        {"DifferenceToTurnOff=256", "DifferenceToTurnOff=256 is not a whole number from 0 to "
                                    "255: the fan follows the switch-on difference alone"},
        {"DifferenceToTurnOff=5", "DifferenceToTurnOff=5 is not below the switch-on difference "
                                  "5: the fan follows the switch-on difference alone"},
        {"MinimumSwitchSeconds=-1", "MinimumSwitchSeconds=-1 is not a whole number of seconds "
                                    "from 0 to 86400: the fan may switch after every reading"},
        {"WhenReadingsStop=maybe", "WhenReadingsStop=maybe is not keep, off or on: the fan "
                                   "stays as it is when readings stop"},
        {"ReadingsStopSeconds=0", "ReadingsStopSeconds=0 is not a whole number of seconds from "
                                  "1 to 86400: readings count as stopped after 60 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const ControlSettings read = readFrom(c.keys + "\n");
        // Comparing the whole list also shows that one bad value gives one error and no more.
        EXPECT_EQ(read.errors, std::vector<std::string>{c.error});
        EXPECT_EQ(read.fan.offDifference, std::nullopt);
        EXPECT_EQ(read.fan.minimumSwitch, 0s);
        EXPECT_EQ(read.fan.whenReadingsStop, WhenReadingsStop::Keep);
        EXPECT_EQ(read.fan.readingsStopAfter, 60s);
    }
}

// The activity log lists these lines after the banner: a value the fan does
// not follow must not read as one it does.
TEST(ControlSettingsTest, EachKeySetIsListedAsInForceOrAsNotUsedWithWhatAppliesInstead)
{
    // The rows sit on both sides of each limit: 4 and 5 against the switch-on difference of 5,
    // 86400 and 86401 seconds, 1 and 0 for ReadingsStopSeconds and for HistoryDays. A used value
    // is listed as written; an unused one is followed by what holds in its place.
    const struct {
        std::string keys;
        std::string line;
    } cases[] = {
        {"DifferenceToTurnOff=0", "DifferenceToTurnOff=0"},
        {"DifferenceToTurnOff=4", "DifferenceToTurnOff=4"},
        {"DifferenceToTurnOff=5", "DifferenceToTurnOff=5 not used: default none in force"},
        {"DifferenceToTurnOff=two", "DifferenceToTurnOff=two not used: default none in force"},
        {"MinimumSwitchSeconds=86400", "MinimumSwitchSeconds=86400"},
        {"MinimumSwitchSeconds=86401", "MinimumSwitchSeconds=86401 not used: default 0 in force"},
        {"WhenReadingsStop=KEEP", "WhenReadingsStop=KEEP"},
        {"WhenReadingsStop=maybe", "WhenReadingsStop=maybe not used: default keep in force"},
        {"ReadingsStopSeconds=1", "ReadingsStopSeconds=1"},
        {"ReadingsStopSeconds=0", "ReadingsStopSeconds=0 not used: default 60 in force"},
        {"SnmpAddress=10.0.0.26", "SnmpAddress=10.0.0.26"},
        // Broadcasting in its place would switch every unit on the network.
        {"SnmpAddress=unit.local", "SnmpAddress=unit.local not used: no command is sent"},
        {"HistoryFile=qm37-history.csv", "HistoryFile=qm37-history.csv"},
        {"HistoryDays=1", "HistoryDays=1"},
        {"HistoryDays=36500", "HistoryDays=36500"},
        {"HistoryDays=0", "HistoryDays=0 not used: every day is kept"},
        {"HistoryDays=a week", "HistoryDays=a week not used: every day is kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // One key set means exactly one line, so a key that is absent adds none.
        EXPECT_EQ(readFrom(c.keys + "\n").set, std::vector<std::string>{c.line});
    }
}

// Only an address one unit can have: broadcasting, or an address that
// reaches no unit or many, would switch the wrong fans or none.
TEST(ControlSettingsTest, AnSnmpAddressThatIsNotOneUnitsSendsNothingAndSaysWhy)
{
    // Addresses are numbers with the first part in the highest byte: 0xC0 is 192, 0xA8 is 168,
    // 0x00 is 0 and 0xFF is 255.
    const std::vector<std::uint32_t> local{0xC0A800FF, 0x0A0000FF}; // 192.168.0.255, 10.0.0.255
    const struct {
        const char* value;
        const char* why; // nullptr: commands go there
    } cases[] = {
        {"192.168.0.26", nullptr},
        {"10.0.0.254", nullptr},
        {"192.168.1.255", nullptr}, // a unit's address on another network
        {"127.0.0.2", nullptr},
        {"unit.local", "is not a dotted IPv4 address"},
        {"192.168.0", "is not a dotted IPv4 address"},
        {"192.168.0.256", "is not a dotted IPv4 address"},
        {"010.0.0.1", "is not a dotted IPv4 address"},
        {"0.0.0.0", "is no unit's address"},
        {"224.0.0.1", "is a multicast address, not one unit's"},
        {"239.255.255.250", "is a multicast address, not one unit's"},
        {"255.255.255.255", "is the broadcast address, not one unit's"},
        {"192.168.0.255", "is the broadcast address of a local network, not one unit's"},
        {"10.0.0.255", "is the broadcast address of a local network, not one unit's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // An empty result means the address may be used; otherwise the text is the complete
        // message, key and value included.
        const auto refusal = snmpAddressRefusal(c.value, local);
        if (!c.why)
            EXPECT_EQ(refusal, std::nullopt);
        else
            EXPECT_EQ(refusal, std::string("SnmpAddress=") + c.value + " in the settings file " +
                                   c.why + ": no command is sent");
    }
    // As read from the file, with this machine's networks: the limited
    // broadcast address and a multicast one whatever they are.
    for (const char* value : {"255.255.255.255", "224.0.0.1", "unit.local"}) {
        const ControlSettings read = readFrom(std::string("SnmpAddress=") + value + "\n");
        // A refused address is kept beside its refusal, so it stays distinct from an absent key,
        // which leaves both empty.
        EXPECT_EQ(read.snmpAddress, value);
        // The empty list is enough here: these three values are refused whatever networks the
        // machine has, so the result is the same everywhere.
        EXPECT_EQ(read.snmpAddressRefusal, snmpAddressRefusal(value, {})) << value;
        EXPECT_TRUE(read.errors.empty()) << "every command says why instead";
        EXPECT_EQ(read.set, std::vector<std::string>{std::string("SnmpAddress=") + value +
                                                     " not used: no command is sent"});
    }
}

#ifdef __linux__
// This machine's networks are looked up when the settings are read: here a
// network of the test's own namespace, on its loopback interface, so that
// nothing could leave the machine even if a command went out.
TEST(ControlSettingsTest, TheBroadcastAddressOfALocalNetworkIsRefused)
{
    // A fatal failure inside the helper ends only the helper. Without this check the test would go
    // on and add the address to the machine's own loopback interface.
    ASSERT_NO_FATAL_FAILURE(test::enterOwnNetwork());
    ASSERT_EQ(std::system("ip addr add 192.0.2.10/24 dev lo"), 0);
    const auto broadcasts = localBroadcastAddresses();
    EXPECT_NE(std::find(broadcasts.begin(), broadcasts.end(), 0xC00002FFu), broadcasts.end());
    EXPECT_NE(std::find(broadcasts.begin(), broadcasts.end(), 0x7FFFFFFFu), broadcasts.end());

    EXPECT_EQ(readFrom("SnmpAddress=192.0.2.255\n").snmpAddressRefusal,
              "SnmpAddress=192.0.2.255 in the settings file is the broadcast address of a local "
              "network, not one unit's: no command is sent");
    // An ordinary address on the same network is accepted: only the broadcast address is refused,
    // not the network.
    EXPECT_EQ(readFrom("SnmpAddress=192.0.2.20\n").snmpAddressRefusal, std::nullopt);
}
#endif

} // namespace
} // namespace qm37::settings
