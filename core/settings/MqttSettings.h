// SPDX-License-Identifier: GPL-3.0-or-later
// Optional settings that connect QM37 to an MQTT broker, read at start-up
// beside the others and never written. Without MqttBroker there is no MQTT
// at all:
//   MqttBroker=host[:port]      the broker; 1883 by default, 8883 with TLS
//   MqttUser=NAME               the user name sent to the broker
//   MqttPasswordFile=PATH       a file holding the password, so the secret
//                               stays out of the settings file QM37 rewrites
//   MqttCaFile=PATH             TLS, the broker checked against this CA
//   MqttNodeId=ID               names the node in topics and ids; by default
//                               IPAddress with each other character as '_'
//   MqttDiscoveryPrefix=PREFIX  where the hub looks for configs
// A key with an empty value counts as absent. A value that cannot be used
// leaves MQTT off, so a half-configured link never talks to a broker.
#pragma once

#include "core/platform/IniFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm37::settings
{

inline constexpr std::uint16_t kMqttPort = 1883;
inline constexpr std::uint16_t kMqttTlsPort = 8883;
inline constexpr char kDiscoveryPrefix[] = "homeassistant";

struct MqttSettings {
    // True when MqttBroker is set and every MQTT value can be used.
    bool enabled = false;
    std::string host;
    std::uint16_t port = kMqttPort;
    // Empty: no user name and no password are sent.
    std::string user;
    // The password file's content; never to be logged or shown.
    std::optional<std::string> password;
    // Empty: no TLS.
    std::string caFile;
    std::string nodeId;
    std::string discoveryPrefix = kDiscoveryPrefix;
    // One sentence for each value that could not be used.
    std::vector<std::string> errors;
    // A line for each key that is set, in the order above (the password
    // file's name, never its content): "Key=value" when MQTT is on,
    // "Key=value not used: MQTT is off" for each when it is not.
    std::vector<std::string> set;
};

struct BrokerAddress {
    // As written, without the brackets of an IPv6 address: the name TLS
    // checks the broker's certificate against.
    std::string host;
    std::optional<std::uint16_t> port;
};

// host, host:port, [v6 address] or [v6 address]:port; nothing is looked up.
std::optional<BrokerAddress> parseBrokerAddress(std::string_view text);

// Letters, digits, '_' and '-', at least one.
bool isValidNodeId(std::string_view id);

// The unit's address with every character other than an ASCII letter or
// digit replaced by '_' (each byte of a character beyond ASCII, too).
std::string defaultNodeId(std::string_view ipAddress);

// Reads the keys; ipAddress is IPAddress as read at start, which names the
// node when MqttNodeId does not.
MqttSettings readMqttSettings(const IniFile& ini, const std::string& ipAddress);

} // namespace qm37::settings
