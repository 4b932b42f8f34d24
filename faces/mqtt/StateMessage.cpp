// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/mqtt/StateMessage.h"

#include <charconv>
#include <cmath>
#include <iterator>

namespace qm37::mqtt
{

namespace
{

// A number as JSON writes it, in its shortest form; null for none, and for
// what JSON cannot hold.
void appendNumber(QByteArray& json, const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value)) {
        json += "null";
        return;
    }
    char text[32];
    // + 0.0: a difference rounded to -0 is written 0.
    const auto written = std::to_chars(std::begin(text), std::end(text), *value + 0.0);
    json.append(text, written.ptr - text);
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
    std::optional<double> difference;
    // Rounded, so 71.3 - 68 shows as 3.3 and not as 3.299999999999997.
    if (state.sensor1 && state.sensor2)
        difference = std::round((*state.sensor1 - *state.sensor2) * 100) / 100;
    // Written by hand, the keys in the order a JSON object sorts them: this
    // goes out every ten seconds while readings come.
    QByteArray json;
    json.reserve(256);
    json += "{\"difference\":";
    appendNumber(json, difference);
    json += ",\"dtr\":";
    json += state.dtr ? "\"ON\"" : "\"OFF\"";
    json += ",\"fan\":";
    json += state.fan ? "\"ON\"" : "\"OFF\"";
    json += ",\"mode\":\"";
    json += modeWord(state.mode).toLatin1();
    json += "\",\"safe_state\":";
    json += state.safeState ? "true" : "false";
    json += ",\"sensor1\":";
    appendNumber(json, state.sensor1);
    json += ",\"sensor2\":";
    appendNumber(json, state.sensor2);
    json += ",\"switch_off_difference\":";
    appendNumber(json, state.switchOffDifference ? std::optional<double>(*state.switchOffDifference)
                                                 : std::nullopt);
    json += ",\"switch_on_difference\":";
    appendNumber(json, double(state.switchOnDifference));
    json += '}';
    return json;
}

} // namespace qm37::mqtt
