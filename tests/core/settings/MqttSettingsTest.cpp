// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT keys: what each value gives, the defaults that depend on other
// keys, and that a value that cannot be used leaves MQTT off and says why.
#include "core/settings/MqttSettings.h"

#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm37::settings
{
namespace
{

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Writes MQTT keys into a settings file, reads them with readMqttSettings and checks whether MQTT
// is enabled, with which values, and what is reported. The fixture's folder lasts for the whole
// test, so the password and CA files that the keys name are still there when the settings are
// read. MQTT needs a usable broker, and one bad key beside it is enough to turn everything off;
// the reason goes into "errors", and "set" then marks the keys as not used. Two tests call the
// helpers for node ids and broker addresses directly.
class MqttSettingsTest : public ::testing::Test
{
  protected:
    // Each call overwrites the same settings file, so no key carries over from the call before,
    // while other files in the folder stay. The address goes both into the file and to the reader,
    // so the two agree.
    MqttSettings readFrom(const std::string& keys, const std::string& ipAddress = "10.0.0.9")
    {
        m_dir.write("QM37ini.txt", "[Settings]\nIPAddress=" + ipAddress + "\n" + keys);
        return readMqttSettings(IniFile(m_dir.file("QM37ini.txt").string()), ipAddress);
    }
    std::string path(const std::string& name) const { return m_dir.file(name).string(); }

    test::TempDir m_dir;
};

TEST_F(MqttSettingsTest, WithoutABrokerThereIsNoMqtt)
{
    MqttSettings read = readFrom("");
    EXPECT_FALSE(read.enabled);
    EXPECT_THAT(read.errors, IsEmpty());
    EXPECT_THAT(read.set, IsEmpty());

    // An empty MqttBroker counts as none and gets no line of its own. The other keys are listed as
    // not used, and "bad id" is no error here, although it would be one with a broker set.
    read = readFrom("MqttBroker=\nMqttUser=qm37\nMqttNodeId=bad id\n");
    EXPECT_FALSE(read.enabled);
    EXPECT_THAT(read.errors, IsEmpty());
    EXPECT_THAT(read.set, ElementsAre("MqttUser=qm37 not used: MQTT is off",
                                      "MqttNodeId=bad id not used: MQTT is off"));
}

TEST_F(MqttSettingsTest, EveryKeyAsTheFileGivesIt)
{
    // The line end is taken off the password but the space inside it stays, as the check below
    // shows.
    m_dir.write("password", "s3cret pass\r\n");
    // A header line alone is no certificate, yet MQTT comes out enabled: reading the settings does
    // not check what the CA file holds.
    m_dir.write("ca.pem", "-----BEGIN CERTIFICATE-----\n");
    // Port 8884 is neither of the defaults, 1883 and 8883, so it can only have come from the file.
    const MqttSettings read =
        readFrom("MqttBroker=broker.lan:8884\nMqttUser=qm37\nMqttPasswordFile=" + path("password") +
                 "\nMqttCaFile=" + path("ca.pem") +
                 "\nMqttNodeId=greenhouse-1\nMqttDiscoveryPrefix=ha/discovery\n");
    EXPECT_TRUE(read.enabled);
    EXPECT_THAT(read.errors, IsEmpty());
    EXPECT_EQ(read.host, "broker.lan");
    EXPECT_EQ(read.port, 8884);
    EXPECT_EQ(read.user, "qm37");
    EXPECT_EQ(read.password, "s3cret pass");
    EXPECT_EQ(read.caFile, path("ca.pem"));
    EXPECT_EQ(read.nodeId, "greenhouse-1");
    EXPECT_EQ(read.discoveryPrefix, "ha/discovery");
    EXPECT_THAT(read.set,
                ElementsAre("MqttBroker=broker.lan:8884", "MqttUser=qm37",
                            "MqttPasswordFile=" + path("password"), "MqttCaFile=" + path("ca.pem"),
                            "MqttNodeId=greenhouse-1", "MqttDiscoveryPrefix=ha/discovery"));
}

TEST_F(MqttSettingsTest, DefaultsFollowTheOtherKeys)
{
    // With only a broker set, the node id is made from the address: each dot and the colon become
    // "_", so the port stays part of the name.
    MqttSettings read = readFrom("MqttBroker=10.0.0.2\n", "192.168.0.26:8080");
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.port, 1883);
    EXPECT_EQ(read.caFile, "");
    EXPECT_EQ(read.user, "");
    // No password file gives no password at all, which differs from the empty password that an
    // empty file gives.
    EXPECT_EQ(read.password, std::nullopt);
    EXPECT_EQ(read.nodeId, "192_168_0_26_8080");
    EXPECT_EQ(read.discoveryPrefix, "homeassistant");

    m_dir.write("ca.pem", "x");
    // The broker is the same as before and still names no port; the CA file alone moves the
    // default from 1883 to 8883.
    read = readFrom("MqttBroker=10.0.0.2\nMqttCaFile=" + path("ca.pem") + "\n");
    EXPECT_EQ(read.port, 8883) << "TLS has a port of its own";
}

TEST_F(MqttSettingsTest, OneLineEndIsTakenOffThePassword)
{
    // One LF, CR LF or CR goes, and no more: "pw\n\n" keeps its first LF, and spaces at either end
    // belong to the password. An empty file, or one with just a line end, gives an empty password
    // without an error.
    struct Case {
        std::string file;
        std::string password;
    } cases[] = {{"pw\n", "pw"}, {"pw\r\n", "pw"},   {"pw\r", "pw"},
                 {"pw", "pw"},   {"pw\n\n", "pw\n"}, {" pw \n", " pw "},
                 {"\n", ""},     {"", ""},           {"p\xC3\xA4ss\n", "p\xC3\xA4ss"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_dir.write("password", c.file);
        const MqttSettings read =
            readFrom("MqttBroker=b\nMqttUser=u\nMqttPasswordFile=" + path("password") + "\n");
        EXPECT_THAT(read.errors, IsEmpty());
        EXPECT_EQ(read.password, c.password);
    }
}

TEST_F(MqttSettingsTest, ANodeIdFromTheAddressKeepsLettersAndDigitsOnly)
{
    EXPECT_EQ(defaultNodeId("192.168.0.26"), "192_168_0_26");
    EXPECT_EQ(defaultNodeId("unit-7.local:80"), "unit_7_local_80");
    // The accented letter is two bytes in UTF-8, hence two underscores.
    EXPECT_EQ(defaultNodeId("caf\xC3\xA9"), "caf__") << "each byte beyond ASCII";
    // A hyphen is valid in an id given by hand, although defaultNodeId turns it into "_":
    // "unit-7.local:80" became "unit_7_local_80".
    for (const char* valid : {"a", "Unit_7", "greenhouse-1", "192_168_0_26"})
        EXPECT_TRUE(isValidNodeId(valid)) << valid;
    // The "/" separates the levels of an MQTT topic and "+" and "#" are its wildcards, so none of
    // them may be part of an id.
    for (const char* invalid : {"", "a b", "a/b", "a+b", "a#", "caf\xC3\xA9", "a.b"})
        EXPECT_FALSE(isValidNodeId(invalid)) << invalid;
}

TEST_F(MqttSettingsTest, BrokerAddresses)
{
    // An IPv6 address needs brackets because its own colons would be confused with the one before
    // the port: "::1" is refused, "[::1]" is accepted. Brackets around a plain name are refused,
    // and so is a port with a leading zero.
    struct Case {
        const char* text;
        // Empty when the whole text must be refused.
        std::optional<std::string> host;
        // Empty beside a host when the text names no port, which leaves the choice to the default.
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"broker", "broker", std::nullopt},
        {"broker.lan:1884", "broker.lan", 1884},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"my_broker-2", "my_broker-2", std::nullopt},
        {"[::1]", "::1", std::nullopt},
        {"[fe80::1]:8883", "fe80::1", 8883},
        {"", std::nullopt, std::nullopt},
        {":1883", std::nullopt, std::nullopt},
        {"broker:", std::nullopt, std::nullopt},
        {"broker:0", std::nullopt, std::nullopt},
        {"broker:65536", std::nullopt, std::nullopt},
        {"broker:01883", std::nullopt, std::nullopt},
        {"broker:18x", std::nullopt, std::nullopt},
        {"::1", std::nullopt, std::nullopt},
        {"[::1", std::nullopt, std::nullopt},
        {"[::1]x", std::nullopt, std::nullopt},
        {"[]", std::nullopt, std::nullopt},
        {"[host]", std::nullopt, std::nullopt},
        {"bro ker", std::nullopt, std::nullopt},
        {"mqtt://broker", std::nullopt, std::nullopt},
        {"user@broker", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = parseBrokerAddress(c.text);
        // Fatal, because the expected host is dereferenced below whenever an address was parsed.
        ASSERT_EQ(address.has_value(), c.host.has_value());
        if (address) {
            EXPECT_EQ(address->host, *c.host);
            EXPECT_EQ(address->port, c.port);
        }
    }
}

TEST_F(MqttSettingsTest, AValueThatCannotBeUsedLeavesMqttOffAndSaysWhy)
{
    // These files are readable, so a row that names one fails for the reason it gives and not
    // because the file is missing.
    m_dir.write("password", "pw\n");
    m_dir.write("ca.pem", "x");
    // One byte over the limit of 65535, which is the longest password that MQTT's two-byte length
    // can describe.
    m_dir.write("long", std::string(65536, 'p'));
    const std::string missing = path("missing");
    struct Case {
        std::string keys;
        std::string error;
    } cases[] = {
        {"MqttBroker=mqtt://b", "MqttBroker=mqtt://b is not a host name or address with an "
                                "optional port from 1 to 65535 (an IPv6 address in brackets): "
                                "MQTT is off"},
        {"MqttBroker=b\nMqttPasswordFile=" + path("password"),
         "MqttPasswordFile=" + path("password") +
             " is set without MqttUser, and a broker takes a password only with a user name: "
             "MQTT is off"},
        {"MqttBroker=b\nMqttUser=u\nMqttPasswordFile=" + missing,
         "MqttPasswordFile=" + missing +
             " cannot be read (No such file or directory): MQTT is off"},
        {"MqttBroker=b\nMqttUser=u\nMqttPasswordFile=" + path("long"),
         "MqttPasswordFile=" + path("long") + " holds more than 65535 bytes: MQTT is off"},
        {"MqttBroker=b\nMqttCaFile=" + missing,
         "MqttCaFile=" + missing + " cannot be read (No such file or directory): MQTT is off"},
        {"MqttBroker=b\nMqttNodeId=green house",
         "MqttNodeId=green house is not letters, digits, '_' and '-': MQTT is off"},
        {"MqttBroker=b\nMqttDiscoveryPrefix=home/",
         "MqttDiscoveryPrefix=home/ is not topic levels of letters, digits, '_' and '-' joined "
         "by '/': MQTT is off"},
        {"MqttBroker=b\nMqttDiscoveryPrefix=home/+",
         "MqttDiscoveryPrefix=home/+ is not topic levels of letters, digits, '_' and '-' joined "
         "by '/': MQTT is off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const MqttSettings read = readFrom(c.keys + "\n");
        EXPECT_FALSE(read.enabled);
        // Exactly one error for each row: the broker "b" is valid by itself, so the bad key beside
        // it is the only one reported.
        EXPECT_THAT(read.errors, ElementsAre(c.error));
        // Nothing shown as in force: MqttBroker=b is not, with MQTT off.
        for (const std::string& line : read.set)
            EXPECT_THAT(line, EndsWith(" not used: MQTT is off"));
    }
#ifndef _WIN32
    // A folder opens on Linux and fails only when read.
    const MqttSettings read =
        readFrom("MqttBroker=b\nMqttUser=u\nMqttPasswordFile=" + m_dir.path().string() + "\n");
    EXPECT_THAT(read.errors, ElementsAre(HasSubstr("cannot be read (Is a directory)")));
#endif
}

TEST_F(MqttSettingsTest, WithoutAnAddressTheNodeNeedsAnId)
{
    // Both texts count as an address that is not set. The second must not be turned into an id
    // either, though defaultNodeId could make one from its letters.
    for (const std::string address : {"", "Set to Corvus's"}) {
        const MqttSettings read = readFrom("MqttBroker=b\n", address);
        EXPECT_FALSE(read.enabled);
        EXPECT_THAT(read.errors,
                    ElementsAre("MqttNodeId is needed while IPAddress is not set, to name the "
                                "node: MQTT is off"));
        // An id given by hand removes the need for an address, so the same two cases now enable
        // MQTT.
        EXPECT_TRUE(readFrom("MqttBroker=b\nMqttNodeId=n1\n", address).enabled);
    }
}

} // namespace
} // namespace qm37::settings
