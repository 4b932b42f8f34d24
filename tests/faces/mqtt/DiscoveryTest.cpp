// SPDX-License-Identifier: GPL-3.0-or-later
// Home Assistant's discovery configs, field by field: where each goes, the
// shared device, which availability each entity takes, and that every value
// template reads a field the state message has.
#include "faces/mqtt/Discovery.h"

#include "faces/mqtt/StateMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

// The tests run discoveryMessages on a fixed device and read the resulting configs as JSON objects
// keyed by topic. configsOf also checks delivery flags, JSON syntax and unique topics, so every
// test that calls it makes those checks too. One test compares whole objects with a table written
// out by hand, so an extra field fails as surely as a missing one. Another varies the node id, the
// prefix and the range, and the last ties the templates to the keys that stateJson writes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QJsonObject& object, std::ostream* out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
// GoogleTest finds this through the argument's own namespace, hence the Qt macros around it, which
// open one only when Qt was built with a namespace. The quotes make an empty text or a trailing
// space visible.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace qm37::mqtt
{
namespace
{

using ::testing::ElementsAre;

// Each config by its topic, each message checked as it goes.
std::map<QString, QJsonObject> configsOf(const DeviceInfo& device)
{
    std::map<QString, QJsonObject> configs;
    for (const MqttMessage& message : discoveryMessages(device)) {
        EXPECT_EQ(message.qos, 1) << message.topic.toStdString();
        // The broker keeps a retained message for later subscribers, so a hub that starts after
        // the node still gets the config.
        EXPECT_TRUE(message.retain) << message.topic.toStdString();
        QJsonParseError error;
        // A payload that does not parse gives an empty object here. The expectation below records
        // the failure without stopping, and the entry still goes into the map.
        const QJsonDocument document = QJsonDocument::fromJson(message.payload, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << message.topic.toStdString();
        // emplace keeps the first entry and returns false for a repeated topic. Without this check
        // a duplicate would vanish in the map and the count of configs could still be right.
        EXPECT_TRUE(configs.emplace(message.topic, document.object()).second)
            << "twice: " << message.topic.toStdString();
    }
    return configs;
}

// The address carries its port, since it goes whole into the configuration URL.
DeviceInfo device()
{
    DeviceInfo device;
    device.nodeId = "n1";
    device.discoveryPrefix = "homeassistant";
    device.unitAddress = "192.168.0.26:8080";
    device.swVersion = "1.0";
    device.differenceMax = 50;
    return device;
}

// The readings take both topics with the mode "all", so either one going offline makes them
// unavailable. The Unit entity takes only the node's own topic: tied to the unit's as well, it
// would turn unavailable just when it should show the unit as offline.
QJsonArray availability(bool withTheUnit)
{
    QJsonArray topics{QJsonObject{{"topic", "qm37/n1/availability"}}};
    if (withTheUnit)
        topics.append(QJsonObject{{"topic", "qm37/n1/unit"}});
    return topics;
}

TEST(DiscoveryTest, EveryEntityFieldByField)
{
    const QJsonArray own = availability(false);
    const QJsonArray withTheUnit = availability(true);
    const std::map<QString, QJsonObject> expected{
        {"homeassistant/sensor/qm37_n1/sensor1/config",
         {{"name", "Sensor 1"},
          {"unique_id", "qm37_n1_sensor1"},
          {"state_topic", "qm37/n1/state"},
          {"value_template", "{{ value_json.sensor1 }}"},
          {"device_class", "temperature"},
          {"unit_of_measurement", "\u00B0F"},
          {"state_class", "measurement"},
          {"availability", withTheUnit},
          {"availability_mode", "all"}}},
        {"homeassistant/sensor/qm37_n1/sensor2/config",
         {{"name", "Sensor 2"},
          {"unique_id", "qm37_n1_sensor2"},
          {"state_topic", "qm37/n1/state"},
          {"value_template", "{{ value_json.sensor2 }}"},
          {"device_class", "temperature"},
          {"unit_of_measurement", "\u00B0F"},
          {"state_class", "measurement"},
          {"availability", withTheUnit},
          {"availability_mode", "all"}}},
        // No device class: a hub would convert 5 deg F as a temperature.
        {"homeassistant/sensor/qm37_n1/difference/config",
         {{"name", "Difference"},
          {"unique_id", "qm37_n1_difference"},
          {"state_topic", "qm37/n1/state"},
          {"value_template", "{{ value_json.difference }}"},
          {"unit_of_measurement", "\u00B0F"},
          {"state_class", "measurement"},
          {"availability", withTheUnit},
          {"availability_mode", "all"}}},
        {"homeassistant/binary_sensor/qm37_n1/unit/config",
         {{"name", "Unit"},
          {"unique_id", "qm37_n1_unit"},
          {"state_topic", "qm37/n1/unit"},
          {"value_template", "{{ value }}"},
          {"payload_on", "online"},
          {"payload_off", "offline"},
          {"device_class", "connectivity"},
          {"availability", own}}},
        {"homeassistant/binary_sensor/qm37_n1/fan/config",
         {{"name", "Fan"},
          {"unique_id", "qm37_n1_fan"},
          {"state_topic", "qm37/n1/state"},
          {"value_template", "{{ value_json.fan }}"},
          {"payload_on", "ON"},
          {"payload_off", "OFF"},
          {"device_class", "running"},
          {"availability", own}}},
        {"homeassistant/select/qm37_n1/mode/config",
         {{"name", "Mode"},
          {"unique_id", "qm37_n1_mode"},
          {"state_topic", "qm37/n1/state"},
          {"value_template", "{{ value_json.mode }}"},
          {"command_topic", "qm37/n1/mode/set"},
          {"options", QJsonArray{"auto", "on", "off"}},
          {"availability", own}}},
        {"homeassistant/number/qm37_n1/difference_on/config",
         {{"name", "Difference to turn on"},
          {"unique_id", "qm37_n1_difference_on"},
          {"state_topic", "qm37/n1/state"},
          {"value_template", "{{ value_json.switch_on_difference + 1 }}"},
          {"command_topic", "qm37/n1/difference/set"},
          {"min", 0},
          {"max", 50},
          {"step", 1},
          {"mode", "box"},
          {"availability", own}}},
        {"homeassistant/binary_sensor/qm37_n1/safe_state/config",
         {{"name", "Safe state"},
          {"unique_id", "qm37_n1_safe_state"},
          {"state_topic", "qm37/n1/state"},
          {"value_template", "{{ 'ON' if value_json.safe_state else 'OFF' }}"},
          {"payload_on", "ON"},
          {"payload_off", "OFF"},
          {"device_class", "problem"},
          {"availability", own}}},
        {"homeassistant/switch/qm37_n1/dtr/config",
         {{"name", "DTR"},
          {"unique_id", "qm37_n1_dtr"},
          {"state_topic", "qm37/n1/state"},
          {"value_template", "{{ value_json.dtr }}"},
          {"command_topic", "qm37/n1/dtr/set"},
          {"payload_on", "ON"},
          {"payload_off", "OFF"},
          {"enabled_by_default", false},
          {"availability", own}}},
    };
    // Home Assistant groups entities by these identifiers, so each config must carry the same
    // block for all of them to appear under one device.
    const QJsonObject deviceBlock{{"identifiers", QJsonArray{"qm37_n1"}},
                                  {"name", "QM37 n1"},
                                  {"model", "QM37"},
                                  {"sw_version", "1.0"},
                                  {"configuration_url", "http://192.168.0.26:8080/"}};

    const auto configs = configsOf(device());
    // Equal sizes, together with each expected topic being found below, rule out a config that the
    // table does not list.
    ASSERT_EQ(configs.size(), expected.size());
    for (const auto& [topic, fields] : expected) {
        SCOPED_TRACE(topic.toStdString());
        // Stops the test here, because at() would throw for a topic that is not there.
        ASSERT_EQ(configs.count(topic), 1u);
        // A copy, since take() removes the device block before the remaining fields are compared.
        // A config without the block yields an empty object and fails against deviceBlock.
        QJsonObject config = configs.at(topic);
        EXPECT_EQ(config.take("device").toObject(), deviceBlock);
        EXPECT_EQ(config, fields);
    }
}

TEST(DiscoveryTest, PrefixNodeAndRangeAsGiven)
{
    DeviceInfo other = device();
    other.nodeId = "greenhouse-1";
    other.discoveryPrefix = "ha/discovery";
    other.differenceMax = differenceMaxFor(60);
    const auto configs = configsOf(other);
    // The prefix may hold a slash of its own, and the node id a hyphen; both pass into the topic
    // unchanged.
    const QJsonObject number =
        configs.at("ha/discovery/number/qm37_greenhouse-1/difference_on/config");
    EXPECT_EQ(number["max"], 60);
    EXPECT_EQ(number["unique_id"], "qm37_greenhouse-1_difference_on");
    EXPECT_EQ(number["command_topic"], "qm37/greenhouse-1/difference/set");
    EXPECT_EQ(number["device"]["identifiers"], QJsonArray{"qm37_greenhouse-1"});
    for (const auto& [topic, config] : configs)
        EXPECT_TRUE(topic.startsWith("ha/discovery/")) << topic.toStdString();

    // Fifty is the least range: 5 and 50 both give 50, while the 60 used above widens it to 60.
    EXPECT_EQ(differenceMaxFor(5), 50);
    EXPECT_EQ(differenceMaxFor(50), 50);
}

// A template that names a field the state does not have shows "unknown" on
// the hub for ever, and nothing here would say so.
TEST(DiscoveryTest, EveryValueTemplateReadsAFieldOfTheState)
{
    // Only the names of the fields matter below, not these numbers.
    PublishedState state;
    state.sensor1 = 70;
    state.sensor2 = 65;
    state.switchOffDifference = 1;
    const QJsonObject fields = QJsonDocument::fromJson(stateJson(state)).object();
    // Captures the name up to the first character outside the class, so "{{
    // value_json.switch_on_difference + 1 }}" gives switch_on_difference. Only the first field of
    // a template is looked at.
    static const QRegularExpression field("value_json\\.([a-z0-9_]+)");
    int read = 0;
    for (const auto& [topic, config] : configsOf(device())) {
        const QString valueTemplate = config["value_template"].toString();
        // Passes over the Unit entity, whose template reads the plain payload of its own topic and
        // names no field.
        if (config["state_topic"] != "qm37/n1/state")
            continue;
        const auto match = field.match(valueTemplate);
        ASSERT_TRUE(match.hasMatch()) << topic.toStdString();
        EXPECT_TRUE(fields.contains(match.captured(1))) << valueTemplate.toStdString();
        ++read;
    }
    // Nine configs less the Unit entity. The count keeps the loop from passing with nothing
    // checked, and has to change when an entity that reads the state is added or removed.
    EXPECT_EQ(read, 8);
}

} // namespace
} // namespace qm37::mqtt
