// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/mqtt/StateMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace qm37::mqtt
{

namespace
{

// A missing value becomes an explicit null, so the key stays in the object; a reading of 0 is
// still a number.
QJsonValue orNull(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QString onOff(bool on)
{
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

} // namespace

// Auto leaves the switch to share the final return, so a value outside the three also reads "auto"
// and every path returns a word.
QString modeWord(FanMode mode)
{
    switch (mode) {
    case FanMode::On:
        return QStringLiteral("on");
    case FanMode::Off:
        return QStringLiteral("off");
    case FanMode::Auto:
        break;
    }
    return QStringLiteral("auto");
}

QByteArray stateJson(const PublishedState& state)
{
    // Stays empty, and so goes out as null, unless both readings are there.
    std::optional<double> difference;
    // Rounded, so 71.3 - 68 shows as 3.3 and not as 3.299999999999997.
    if (state.sensor1 && state.sensor2)
        difference = std::round((*state.sensor1 - *state.sensor2) * 100) / 100;
    // QJsonObject keeps its keys sorted, so the text does not follow the order written here;
    // readers have to go by key.
    const QJsonObject object{
        {"sensor1", orNull(state.sensor1)},
        {"sensor2", orNull(state.sensor2)},
        {"difference", orNull(difference)},
        {"switch_on_difference", state.switchOnDifference},
        {"switch_off_difference", state.switchOffDifference ? QJsonValue(*state.switchOffDifference)
                                                            : QJsonValue(QJsonValue::Null)},
        {"fan", onOff(state.fan)},
        {"dtr", onOff(state.dtr)},
        {"mode", modeWord(state.mode)},
        {"safe_state", state.safeState},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace qm37::mqtt
