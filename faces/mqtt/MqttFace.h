// SPDX-License-Identifier: GPL-3.0-or-later
// The thermostat seen and driven from a home-automation hub through an MQTT
// broker: its readings, outputs and settings published under qm37/<node id>/
// with Home Assistant's discovery configs, and the hub's commands (the fan
// mode, the switch-on difference, DTR) handed to the thermostat. The link
// to the broker lives on a thread of its own; nothing here waits for it.
//
// The node id is the face's claim on the broker: a second QM37 with the
// same id would push this one off (same client id) and the two would take
// turns forever. A broker that says so (MQTT 5's "session taken over") ends
// the link; one that only closes the connection, as Mosquitto before 2.0.15
// does, is caught by a retained token of this process on
// qm37/<node id>/instance: after a reconnect, a token there that is not
// this process's means another took the id since, and this one leaves the
// broker to it until restarted. At a process's first connect a token there
// is a predecessor's that ended without clearing it, and is replaced; a
// clean stop clears it.
#pragma once

#include "engine/ThermostatEvents.h"
#include "faces/mqtt/Discovery.h"
#include "faces/mqtt/MqttLink.h"
#include "faces/mqtt/StateMessage.h"
#include "faces/mqtt/Topics.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace qm37
{
class Thermostat;
namespace settings
{
struct MqttSettings;
}
} // namespace qm37

namespace qm37::mqtt
{

class MqttFace : public QObject
{
    Q_OBJECT
  public:
    // Who holds the fan when the hub sets the mode, in the log's words.
    static constexpr char kRequester[] = "home automation";
    // While readings go on and nothing else changes, the state goes out at
    // most this often.
    static constexpr int kStateEveryMs = 10000;
    // Everything is published again this long at most after a connect or
    // the hub's "online", at random, so a fleet does not answer at once.
    static constexpr int kMostRepublishDelayMs = 5000;

    // settings must be enabled; unitAddress is IPAddress as read at start
    // (the device's configuration_url), startDifference the switch-on
    // difference read at start (it sets the hub's range for it). Made
    // before the thermostat's start-up, the face sees its start-up
    // commands; what it publishes is taken from the thermostat once
    // connected.
    MqttFace(Thermostat& thermostat, const settings::MqttSettings& settings,
             const QString& unitAddress, int startDifference, QObject* parent = nullptr);
    ~MqttFace() override;

    // Connects, and keeps connecting until stop().
    void start();

    // A clean end: the claim on the node id cleared, "offline" on the
    // availability topic (waiting at most 1 s for the broker), then
    // stopped(). Commands are ignored from now on.
    void stop();

  signals:
    // One line for the log or the journal: the connection's state, each
    // command taken or ignored, the node id taken by another QM37.
    void logLine(const QString& line);
    void stopped();

  private:
    void connected();
    void connectionLost(const QString& reason);
    void messageReceived(const QString& topic, const QByteArray& payload, bool retained);
    void instanceMessage(const QByteArray& payload, bool retained);
    void command(const QString& topic, const QByteArray& payload, bool retained);
    void takenOver();
    void say(const QString& text);

    // Connected, the node id ours, not stopping: what is published now
    // reaches the broker as this node's.
    bool publishing() const;
    void publish(const QString& topic, const QByteArray& payload, bool retain);
    void scheduleRepublish();
    void republish();
    void publishUnit();
    void publishState();

    // What the thermostat tells, into the state.
    void readingTaken(const ReadingTaken& reading);
    void outputSwitched(Output output, bool on);
    void onDifferenceChanged();
    // The differences, the outputs and the mode as the thermostat holds them.
    void takeThermostatState();
    void stateChanged();

    Thermostat& m_thermostat;
    const NodeTopics m_topics;
    DeviceInfo m_device;
    MqttLinkOptions m_options;
    MqttLink* m_link;
    // This process's claim on the node id.
    const QByteArray m_token;

    bool m_connected = false;
    // The first connect of this process has come (and its claim was made).
    bool m_claimed = false;
    // After a reconnect: the claim found on the broker is awaited; it has
    // come once the echo of this process's own token follows it.
    bool m_checking = false;
    std::optional<QByteArray> m_claimFound;
    bool m_takenOver = false;
    bool m_stopping = false;

    QList<MqttMessage> m_discovery;
    PublishedState m_state;
    QTimer m_republish;
    // A change to publish once the event that made it has been told whole.
    QTimer m_changed;
    // The next state while readings go on and nothing else changes.
    QTimer m_stateDue;
    QElapsedTimer m_sinceState;
};

} // namespace qm37::mqtt
