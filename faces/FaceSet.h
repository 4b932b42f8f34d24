// SPDX-License-Identifier: GPL-3.0-or-later
// The optional faces of one thermostat, which its settings ask for: the
// window and the service each hold one set beside their thermostat, start
// it once the thermostat has started, and stop it before they end. Each
// face in it is made only when its settings are there (MQTT with
// MqttBroker=); without them the set holds nothing and costs nothing.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

namespace qm37
{

class IniFile;
class Thermostat;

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

    struct Started {
        // One sentence for each value that cannot be used, for the start-up
        // error box or standard error.
        std::vector<std::string> settingsErrors;
        // "Key=value" for each key of the faces that is set, as in force or
        // as not used (the "Setting" lines).
        std::vector<std::string> settingsSet;
    };

    // Reads the faces' settings from ini (the thermostat has started from
    // it) and starts each face they ask for.
    Started start(const IniFile& ini);

    // A clean end for every face started (MQTT: "offline" published,
    // waiting at most 1 s for the broker); stopped() follows once all have
    // ended, at once when none needs to wait.
    void stop();

  signals:
    // A line of a face for the log or the journal (MQTT's connection, the
    // commands it took or ignored), never part of a reading's own lines.
    void logLine(const QString& line);
    void stopped();

  private:
    void faceStopped();

    Thermostat& m_thermostat;
    mqtt::MqttFace* m_mqtt = nullptr;
    // Faces whose stop has begun and not yet ended.
    int m_stopping = 0;
};

} // namespace qm37
