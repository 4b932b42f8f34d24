// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/mqtt/Discovery.h"

#include "faces/mqtt/Topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace qm37::mqtt
{

namespace
{

// Builds the retained config messages that describe one node to the hub. Small lambdas assemble
// the JSON fields that several entities share, a table lists the entities, and a final loop adds
// to each what they have in common: id, device block and, where none is set yet, availability.
// State and command topics come from NodeTopics, so the configs name the same command topics that
// parseCommand checks.
constexpr char kDegreesF[] = "\u00B0F";

QJsonArray availabilityOf(const QStringList& topics)
{
    QJsonArray list;
    for (const QString& topic : topics)
        list.append(QJsonObject{{"topic", topic}});
    return list;
}

} // namespace

int differenceMaxFor(int startDifference)
{
    // 50 is the floor: a start difference of 30 gives 50, one of 70 gives 70.
    return std::max(50, startDifference);
}

QList<MqttMessage> discoveryMessages(const DeviceInfo& device)
{
    const NodeTopics topics(device.nodeId);
    // Used in the device's identifier, each unique_id and each config topic; node id "a1" gives
    // "qm37_a1".
    const QString node = "qm37_" + device.nodeId;
    // Goes unchanged into every config: the hub groups entities into one device by equal
    // identifiers.
    const QJsonObject deviceBlock{
        {"identifiers", QJsonArray{node}},
        {"name", "QM37 " + device.nodeId},
        {"model", "QM37"},
        {"sw_version", device.swVersion},
        {"configuration_url", "http://" + device.unitAddress + "/"},
    };
    // The readings need QM37 and the unit both; the rest is QM37's own.
    const QJsonArray qm37Alone = availabilityOf({topics.availability});
    const QJsonArray withTheUnit = availabilityOf({topics.availability, topics.unit});

    struct Entity {
        const char* component;
        const char* object;
        QJsonObject fields;
    };
    // Only %1 is replaced and the double braces stay for the hub's template: "fan" gives "{{
    // value_json.fan }}".
    const auto fromState = [&](const char* field) {
        return QJsonObject{{"state_topic", topics.state},
                           {"value_template", QString("{{ value_json.%1 }}").arg(field)}};
    };
    const auto reading = [&](const char* name, const char* field, bool temperature) {
        QJsonObject fields = fromState(field);
        fields["name"] = name;
        fields["unit_of_measurement"] = QString::fromUtf8(kDegreesF);
        fields["state_class"] = "measurement";
        // Not for the difference: a hub converts a temperature as an absolute
        // value, so 5 deg F would show as -15 deg C.
        if (temperature)
            fields["device_class"] = "temperature";
        fields["availability"] = withTheUnit;
        // Without "all" the hub goes by the latest message on either topic, so a reading could
        // count as available while the unit is offline.
        fields["availability_mode"] = "all";
        return fields;
    };
    // Works on its own copy of the fields; a key present in both takes the value from more.
    const auto with = [](QJsonObject fields, const QJsonObject& more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            fields.insert(it.key(), it.value());
        return fields;
    };

    // "unit" shows the unit's own topic as its state, so it sets no availability and gets QM37's
    // alone in the loop: with the unit's topic there too, it would turn unavailable instead of
    // showing "offline". The mode options and the ON and OFF payloads must stay words that
    // parseCommand accepts, or the hub's commands are ignored.
    const Entity entities[] = {
        {"sensor", "sensor1", reading("Sensor 1", "sensor1", true)},
        {"sensor", "sensor2", reading("Sensor 2", "sensor2", true)},
        {"sensor", "difference", reading("Difference", "difference", false)},
        {"binary_sensor",
         "unit",
         {{"name", "Unit"},
          {"state_topic", topics.unit},
          {"value_template", "{{ value }}"},
          {"payload_on", "online"},
          {"payload_off", "offline"},
          {"device_class", "connectivity"}}},
        {"binary_sensor", "fan",
         with(fromState("fan"), {{"name", "Fan"},
                                 {"payload_on", "ON"},
                                 {"payload_off", "OFF"},
                                 {"device_class", "running"}})},
        {"select", "mode",
         with(fromState("mode"), {{"name", "Mode"},
                                  {"options", QJsonArray{"auto", "on", "off"}},
                                  {"command_topic", topics.modeSet}})},
        // The spinner's value, DifferenceToTurnOn, one above the state's
        // switch-on difference.
        {"number",
         "difference_on",
         {{"name", "Difference to turn on"},
          {"state_topic", topics.state},
          {"value_template", "{{ value_json.switch_on_difference + 1 }}"},
          {"command_topic", topics.differenceSet},
          {"min", 0},
          {"max", device.differenceMax},
          {"step", 1},
          {"mode", "box"}}},
        // A JSON true renders as "True" in a template: say ON or OFF.
        {"binary_sensor",
         "safe_state",
         {{"name", "Safe state"},
          {"state_topic", topics.state},
          {"value_template", "{{ 'ON' if value_json.safe_state else 'OFF' }}"},
          {"payload_on", "ON"},
          {"payload_off", "OFF"},
          {"device_class", "problem"}}},
        {"switch", "dtr",
         with(fromState("dtr"), {{"name", "DTR"},
                                 {"command_topic", topics.dtrSet},
                                 {"payload_on", "ON"},
                                 {"payload_off", "OFF"},
                                 {"enabled_by_default", false}})},
    };

    QList<MqttMessage> messages;
    for (const Entity& entity : entities) {
        // A copy, since the table is const and the common fields are added per message.
        QJsonObject config = entity.fields;
        // The hub recognises an entity by this id, "qm37_a1_fan" for example, so changing an
        // object name makes a new entity there.
        config["unique_id"] = node + "_" + entity.object;
        config["device"] = deviceBlock;
        // The readings already carry both topics, which this must not overwrite.
        if (!config.contains("availability"))
            config["availability"] = qm37Alone;
        // Retained, so a hub that connects later still receives it. The four parts are filled in
        // by one arg() call, so a percent sign in the prefix is not taken for a placeholder;
        // "homeassistant/sensor/qm37_a1/sensor1/config" is a typical result.
        messages.append(
            MqttMessage{QString("%1/%2/%3/%4/config")
                            .arg(device.discoveryPrefix, entity.component, node, entity.object),
                        QJsonDocument(config).toJson(QJsonDocument::Compact), 1, true});
    }
    return messages;
}

} // namespace qm37::mqtt
