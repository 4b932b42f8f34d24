// SPDX-License-Identifier: GPL-3.0-or-later
// One message to publish, or a last will: what the link sends as it is.
#pragma once

#include <QByteArray>
#include <QString>

namespace qm37::mqtt
{

struct MqttMessage {
    QString topic;
    QByteArray payload;
    int qos = 1;
    bool retain = false;

    friend bool operator==(const MqttMessage&, const MqttMessage&) = default;
};

} // namespace qm37::mqtt
