// SPDX-License-Identifier: GPL-3.0-or-later
// The optional faces of one thermostat, as its settings ask for them. The
// window and the service each hold one FaceSet on their thermostat and
// start it from the same settings file, so a face that needs no window is
// the same in both and neither program holds one of its own: the metrics
// endpoint (MetricsAddress=) and MQTT (MqttBroker=). A face is made only
// when its settings are there; without them the set holds nothing and
// costs nothing.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace qm37
{

class IniFile;
class Thermostat;

namespace metrics
{
class MetricsFace;
}
namespace mqtt
{
class MqttFace;
}

class FaceSet : public QObject
{
    Q_OBJECT
  public:
    explicit FaceSet(Thermostat& thermostat, QObject* parent = nullptr);
    ~FaceSet() override;

    struct StartUp {
        // What each value that could not be used says, a face that could not
        // start among them (the port taken, say): for the start-up error box
        // or standard error.
        std::vector<std::string> settingsErrors;
        // A line for each key that is set, as the control settings give
        // theirs ("Key=value", or "Key=value not used: ...").
        std::vector<std::string> settingsSet;
    };

    // Reads the faces' keys and starts each face they ask for. Made before
    // the thermostat's own start-up, the faces see its start-up commands.
    StartUp start(const IniFile& ini);

    // A clean end for every face started: the metrics endpoint closes at
    // once (no connection is taken or answered after), MQTT publishes
    // "offline" and waits at most 1 s for the broker to take it. stopped()
    // follows once all have ended, at once when none needs to wait.
    void stop();

  signals:
    // A face cannot go on as it was started (said once for each cause); the
    // thermostat goes on.
    void errorOccurred(const QString& message);
    // A line of a face for the log or the journal (MQTT's connection, the
    // commands it took or ignored), never part of a reading's own lines.
    void logLine(const QString& line);
    void stopped();

  private:
    void startMetrics(const IniFile& ini, const std::string& ipAddress, StartUp& result);
    void startMqtt(const IniFile& ini, const std::string& ipAddress, int startDifference,
                   StartUp& result);

    Thermostat& m_thermostat;
    std::unique_ptr<metrics::MetricsFace> m_metrics;
    mqtt::MqttFace* m_mqtt = nullptr;
    bool m_stopping = false;
};

} // namespace qm37
