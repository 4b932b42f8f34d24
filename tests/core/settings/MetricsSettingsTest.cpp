// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics key: an address and a port, both always, or nothing listens;
// the unit's name on every sample; and the log's line for the key.
#include "core/settings/MetricsSettings.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm37::settings
{
namespace
{

MetricsSettings readFrom(const std::string& keys, const std::string& ipAddress = "10.0.0.9")
{
    test::TempDir dir;
    dir.write("QM37ini.txt", "[Settings]\nIPAddress=" + ipAddress + "\n" + keys);
    return readMetricsSettings(IniFile(dir.file("QM37ini.txt").string()), ipAddress);
}

TEST(MetricsSettingsTest, MetricsAddressIsADottedAddressAndAPort)
{
    for (const std::string keys : {"", "MetricsAddress=\n"}) {
        const MetricsSettings read = readFrom(keys);
        EXPECT_EQ(read.value, std::nullopt);
        EXPECT_EQ(read.address, std::nullopt) << "no default";
        EXPECT_TRUE(read.errors.empty());
    }
    const MetricsSettings read = readFrom("MetricsAddress=127.0.0.1:9437\n");
    EXPECT_EQ(read.value, "127.0.0.1:9437");
    EXPECT_EQ(read.address, (ListenAddress{0x7f000001, 9437}));
    EXPECT_TRUE(read.errors.empty());
    EXPECT_EQ(parseListenAddress("0.0.0.0:65535"), (ListenAddress{0, 65535}));

    // Both parts always: no name looked up, no port taken by default or
    // picked at random, nothing that could be read as octal.
    for (const char* value : {"127.0.0.1", ":9437", "localhost:9437", "127.0.0.1:", "127.0.0.1:0",
                              "127.0.0.1:65536", "127.0.0.1:09437", "127.0.0.1:9437:1",
                              "127.0.0.1: 9437", "127.0.0.256:9437", "[::1]:9437"}) {
        SCOPED_TRACE(value);
        const MetricsSettings bad = readFrom(std::string("MetricsAddress=") + value + "\n");
        EXPECT_EQ(bad.value, value);
        EXPECT_EQ(bad.address, std::nullopt);
        EXPECT_EQ(bad.errors,
                  std::vector<std::string>{std::string("MetricsAddress=") + value +
                                           " is not a dotted IPv4 address and a port, such as "
                                           "127.0.0.1:9437: no metrics are served"});
    }
    EXPECT_EQ(metricsAddressLine("127.0.0.1:9437", true), "MetricsAddress=127.0.0.1:9437");
    EXPECT_EQ(metricsAddressLine("127.0.0.1:9437", false),
              "MetricsAddress=127.0.0.1:9437 not used: no metrics are served");
}

TEST(MetricsSettingsTest, TheUnitIsNamedAsTheMqttFaceNamesIt)
{
    const struct {
        std::string keys;
        std::string ipAddress;
        std::string unit;
    } cases[] = {
        {"", "192.168.0.26:8080", "192_168_0_26_8080"},
        {"MqttNodeId=greenhouse-1\n", "192.168.0.26", "greenhouse-1"},
        // Set without a broker: the MQTT face is off, the name still holds.
        {"MqttNodeId=shed_2\nMqttBroker=\n", "192.168.0.26", "shed_2"},
        {"MqttNodeId=\n", "10.0.0.9", "10_0_0_9"},
        // A node id the MQTT face refuses names nothing.
        {"MqttNodeId=bad id\n", "10.0.0.9", "10_0_0_9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(readFrom(c.keys, c.ipAddress).unit, c.unit);
    }
}

} // namespace
} // namespace qm37::settings
