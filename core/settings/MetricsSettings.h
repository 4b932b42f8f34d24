// SPDX-License-Identifier: GPL-3.0-or-later
// The optional setting of the metrics endpoint, read at start-up beside the
// others and never written:
//   MetricsAddress=A.B.C.D:PORT  where the endpoint listens for scrapes
// There is no default: nothing listens without it, and an address beyond
// loopback is only ever what the user wrote. A key with an empty value
// counts as absent. The samples are labelled with the node id the MQTT face
// names the unit by, so that one unit has one name on both.
#pragma once

#include "core/platform/IniFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm37::settings
{

// A dotted IPv4 address and a port to listen on, in host order.
struct ListenAddress {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool operator==(const ListenAddress&) const = default;
};

struct MetricsSettings {
    // MetricsAddress as written, when set.
    std::optional<std::string> value;
    // Where to listen, when the value can be used.
    std::optional<ListenAddress> address;
    // The unit label: MqttNodeId when it is set and a node id, otherwise
    // the default node id of IPAddress as read at start.
    std::string unit;
    // One sentence for each value that could not be used.
    std::vector<std::string> errors;
};

// "A.B.C.D:PORT", both always given: four decimal numbers 0 to 255 and a
// port from 1 to 65535, no names, no leading zeros.
std::optional<ListenAddress> parseListenAddress(std::string_view text);

// Reads the key; ipAddress is IPAddress as read at start.
MetricsSettings readMetricsSettings(const IniFile& ini, const std::string& ipAddress);

// The log's line for a MetricsAddress that is set: "MetricsAddress=value"
// while metrics are served there, "MetricsAddress=value not used: no metrics
// are served" when they are not (the value cannot be used, or nothing could
// listen there), so that no line shows it in force when it is not.
std::string metricsAddressLine(const std::string& value, bool served);

} // namespace qm37::settings
