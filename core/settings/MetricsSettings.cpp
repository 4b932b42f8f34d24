// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/MetricsSettings.h"

#include "core/platform/Digits.h"
#include "core/settings/MqttSettings.h"
#include "core/settings/Settings.h"

namespace qm37::settings
{

namespace
{

constexpr char kMetricsAddress[] = "MetricsAddress";
constexpr char kMqttNodeId[] = "MqttNodeId";

} // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto address = parseIpv4(text.substr(0, colon));
    const auto port = parsePort(text.substr(colon + 1));
    if (!address || !port)
        return std::nullopt;
    return ListenAddress{*address, *port};
}

MetricsSettings readMetricsSettings(const IniFile& ini, const std::string& ipAddress)
{
    MetricsSettings read;
    // MqttNodeId names the unit only as the MQTT face would take it; a
    // value it refuses (and says why) leaves the address's name.
    const auto nodeId = readOptional(ini, kMqttNodeId);
    read.unit = nodeId && isValidNodeId(*nodeId) ? *nodeId : defaultNodeId(ipAddress);
    read.value = readOptional(ini, kMetricsAddress);
    if (!read.value)
        return read;
    // The value stays set even when it does not parse, so a caller can still show the setting
    // through metricsAddressLine. Only address tells whether there is somewhere to listen.
    read.address = parseListenAddress(*read.value);
    if (!read.address)
        read.errors.push_back(std::string(kMetricsAddress) + "=" + *read.value +
                              " is not a dotted IPv4 address and a port, such as "
                              "127.0.0.1:9437: no metrics are served");
    return read;
}

std::string metricsAddressLine(const std::string& value, bool served)
{
    return std::string(kMetricsAddress) + "=" + value +
           (served ? "" : " not used: no metrics are served");
}

} // namespace qm37::settings
