// SPDX-License-Identifier: GPL-3.0-or-later
// Home Assistant's MQTT discovery: one retained config message per entity,
// so a unit shows up on the hub as a device with nothing to configure there.
#pragma once

#include "faces/mqtt/MqttMessage.h"

#include <QList>
#include <QString>

namespace qm37::mqtt
{

struct DeviceInfo {
    QString nodeId;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    // IPAddress as read at start: the device's configuration_url.
    QString unitAddress;
    QString swVersion;
    // The switch-on difference entity's highest value.
    int differenceMax = 50;
};

// The switch-on difference's range on the hub: 0 to 50, or to the
// difference read at start when that is higher.
int differenceMaxFor(int startDifference);

// Every entity's config, QoS 1 and retained, each on
// <prefix>/<component>/qm37_<node id>/<object>/config.
QList<MqttMessage> discoveryMessages(const DeviceInfo& device);

} // namespace qm37::mqtt
