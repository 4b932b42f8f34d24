// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/mqtt/MqttFace.h"

#include "core/settings/MqttSettings.h"
#include "engine/Thermostat.h"
#include "faces/mqtt/Commands.h"

#include <QRandomGenerator>
#include <charconv>
#include <variant>

namespace qm37::mqtt
{

namespace
{

// When readings stop with moved readings not yet sent, they go out this much
// after the state was due: past the reading that would have sent them.
constexpr int kStateLateMs = Thermostat::kRepeatIntervalMillis + 500;

// Sixteen bytes from the system's random source, returned as 32 hex digits. Two processes
// practically never draw the same token, which is what lets instanceMessage() tell this process's
// claim from another's.
QByteArray newToken()
{
    QByteArray token(16, '\0');
    // fillRange() counts quint32 elements, not bytes: 16 / 4 = 4 of them fill the token exactly.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(token.data()),
                                          token.size() / int(sizeof(quint32)));
    return token.toHex();
}

// The reading as the unit wrote it, in the few digits that make the float:
// 70.1, not the 70.09999847412109 its double is.
double asWritten(float value)
{
    char text[32];
    // value has to reach to_chars() as a float. It writes the shortest text that reads back as the
    // same number of the same type, so a value widened to double first would keep its long tail of
    // digits. That text is far shorter than the buffer.
    const auto written = std::to_chars(text, text + sizeof text, value);
    double shortest = value;
    std::from_chars(text, written.ptr, shortest);
    return shortest;
}

QString where(const MqttLinkOptions& options)
{
    // An IPv6 address has colons of its own, so it is bracketed to keep the port apart: "::1" with
    // port 1883 reads "[::1]:1883".
    const QString host = options.host.contains(':') ? '[' + options.host + ']' : options.host;
    return host + ':' + QString::number(options.port);
}

} // namespace

MqttFace::MqttFace(Thermostat& thermostat, const settings::MqttSettings& settings,
                   const QString& unitAddress, int startDifference, QObject* parent)
    : QObject(parent), m_thermostat(thermostat), m_topics(QString::fromStdString(settings.nodeId)),
      m_link(new MqttLink(this)), m_token(newToken())
{
    m_device.nodeId = m_topics.nodeId;
    m_device.discoveryPrefix = QString::fromStdString(settings.discoveryPrefix);
    m_device.unitAddress = unitAddress;
    m_device.swVersion = QStringLiteral(QM37_VERSION);
    m_device.differenceMax = differenceMaxFor(startDifference);

    m_options.host = QString::fromStdString(settings.host);
    m_options.port = settings.port;
    m_options.clientId = "qm37-" + m_topics.nodeId;
    m_options.user = QString::fromStdString(settings.user);
    if (settings.password)
        m_options.password = QString::fromStdString(*settings.password);
    m_options.caFile = QString::fromStdString(settings.caFile);
    m_options.will = {m_topics.availability, "offline", 1, true};
    m_options.keepAliveSeconds = 30;

    m_republish.setSingleShot(true);
    connect(&m_republish, &QTimer::timeout, this, &MqttFace::republish);
    m_changed.setSingleShot(true);
    m_changed.setInterval(0);
    connect(&m_changed, &QTimer::timeout, this, &MqttFace::publishState);
    m_stateDue.setSingleShot(true);
    // Set to come after a reading that would find the state due: a coarse
    // timer may come 5 % early.
    m_stateDue.setTimerType(Qt::PreciseTimer);
    connect(&m_stateDue, &QTimer::timeout, this, &MqttFace::publishState);

    connect(m_link, &MqttLink::connected, this, &MqttFace::connected);
    connect(m_link, &MqttLink::connectionLost, this, &MqttFace::connectionLost);
    connect(m_link, &MqttLink::connectionFailed, this,
            [this](const QString& reason) { say("cannot connect: " + reason); });
    connect(m_link, &MqttLink::retrying, this, [this](int delayMs) {
        say(QStringLiteral("next attempt in %1 s").arg(delayMs / 1000.0, 0, 'f', 1));
    });
    connect(m_link, &MqttLink::messageReceived, this, &MqttFace::messageReceived);
    connect(m_link, &MqttLink::sessionTakenOver, this, &MqttFace::takenOver);
    connect(m_link, &MqttLink::stopped, this, [this] {
        if (m_stopping && !m_takenOver)
            emit stopped();
    });

    takeThermostatState();
    connect(&thermostat, &Thermostat::readingTaken, this, &MqttFace::readingTaken);
    connect(&thermostat, &Thermostat::outputSwitched, this,
            [this](Output output, bool on) { outputSwitched(output, on); });
    connect(&thermostat, &Thermostat::onDifferenceChanged, this, &MqttFace::onDifferenceChanged);
    connect(&thermostat, &Thermostat::fanModeChanged, this, [this](FanMode mode) {
        m_state.mode = mode;
        stateChanged();
    });
    connect(&thermostat, &Thermostat::safeStateEntered, this, [this] {
        m_state.safeState = true;
        stateChanged();
    });
    connect(&thermostat, &Thermostat::unitOnlineChanged, this, &MqttFace::publishUnit);
}

MqttFace::~MqttFace() = default;

void MqttFace::start()
{
    // The filters are handed over before the link starts, so they are in place at the first
    // connect. The check after a reconnect depends on the instance topic being subscribed before
    // the token is published.
    for (const QString& topic : {m_topics.modeSet, m_topics.differenceSet, m_topics.dtrSet,
                                 m_topics.instance, hubStatusTopic(m_device.discoveryPrefix)})
        m_link->subscribe(topic, 1);
    m_link->start(m_options);
}

void MqttFace::stop()
{
    if (m_stopping)
        return;
    // From here publishing() is false and messageReceived() drops what still arrives. The messages
    // sent below therefore go straight to the link.
    m_stopping = true;
    m_republish.stop();
    m_changed.stop();
    m_stateDue.stop();
    if (m_takenOver) {
        // The link has stopped (or is stopping) without a last message: the
        // broker is the other QM37's.
        emit stopped();
        return;
    }
    // Cleared only when known to be this process's: a check still waiting
    // may yet find another's there.
    if (m_connected && !m_checking)
        m_link->publish({m_topics.instance, {}, 1, true});
    // Runs after the clearing publish, as the link queues its calls in order. That publish has an
    // empty retained payload, which makes the broker forget the token.
    m_link->stop({m_topics.availability, "offline", 1, true});
}

void MqttFace::say(const QString& text)
{
    emit logLine("MQTT: " + text);
}

// The first connect claims the node id outright. Later ones only ask who holds it: publishing()
// stays false until instanceMessage() has seen the answer, and the republish is scheduled from
// there.
void MqttFace::connected()
{
    m_connected = true;
    say("connected to " + where(m_options) + " as " + m_options.clientId);
    if (!m_claimed) {
        // Whatever token is there was left by a QM37 that ended without
        // clearing it.
        m_claimed = true;
        publish(m_topics.instance, m_token, true);
        scheduleRepublish();
        return;
    }
    // The token comes back after the retained one, if any: the broker sends
    // a subscription's retained message before anything published after it.
    m_checking = true;
    // A check cut short by a lost connection may have left a token here, which must not count for
    // this one.
    m_claimFound.reset();
    // Not retained, because a retained token would overwrite another process's claim on the
    // broker.
    publish(m_topics.instance, m_token, false);
}

// A check under way is given up, since its echo may never come; the next connected() begins a new
// one. A state timer may still fire, but publishState() then sends nothing.
void MqttFace::connectionLost(const QString& reason)
{
    m_connected = false;
    m_checking = false;
    m_republish.stop();
    say("connection lost: " + reason);
}

void MqttFace::messageReceived(const QString& topic, const QByteArray& payload, bool retained)
{
    // Messages already queued from the link's thread can arrive after a stop or a takeover.
    if (m_stopping || m_takenOver)
        return;
    if (topic == m_topics.instance) {
        instanceMessage(payload, retained);
    } else if (topic == hubStatusTopic(m_device.discoveryPrefix)) {
        // A retained "online" is the hub's news of long ago; every connect
        // publishes everything anyway.
        if (!retained && payload == "online")
            scheduleRepublish();
    } else {
        command(topic, payload, retained);
    }
}

// Settles the check begun by connected(). The retained token is noted first and judged when this
// process's own echo arrives: a different token gives the node id up, the same one changes
// nothing, and none or an empty one is answered with a new claim. Outside a check, such as for the
// echo of the first claim, messages are ignored.
void MqttFace::instanceMessage(const QByteArray& payload, bool retained)
{
    if (!m_checking)
        return;
    if (retained) {
        m_claimFound = payload;
        return;
    }
    // A token that is neither retained nor this process's does not end the wait.
    if (payload != m_token)
        return;
    m_checking = false;
    if (m_claimFound && !m_claimFound->isEmpty() && *m_claimFound != m_token) {
        takenOver();
        return;
    }
    // A broker restarted without its retained messages knows no claim.
    if (!m_claimFound || m_claimFound->isEmpty())
        publish(m_topics.instance, m_token, true);
    scheduleRepublish();
}

// Reached from the link's signal or from the token check, whichever notices first; the other then
// finds the flag set. The flag is never reset, so this object does not publish its state again.
void MqttFace::takenOver()
{
    if (m_takenOver)
        return;
    m_takenOver = true;
    m_connected = false;
    m_checking = false;
    m_republish.stop();
    m_changed.stop();
    m_stateDue.stop();
    say(QStringLiteral("another QM37 connected with node id %1 (client id %2); this one stays "
                       "off the broker until it is restarted")
            .arg(m_topics.nodeId, m_options.clientId));
    // No last message: the availability topic is the other QM37's now.
    m_link->stop({});
}

// Hands a command to the thermostat and leaves m_state alone: the new mode, difference or output
// is published when the thermostat's own signals report it. A message that parses to nothing is
// dropped without a log line, an ignored command is logged with its reason.
void MqttFace::command(const QString& topic, const QByteArray& payload, bool retained)
{
    const std::optional<Command> parsed =
        parseCommand(m_topics, topic, payload, retained, m_device.differenceMax);
    if (!parsed)
        return;
    if (const auto* mode = std::get_if<ModeCommand>(&*parsed)) {
        say("fan mode " + modeWord(mode->mode) + " from " + topic);
        m_thermostat.setFanMode(mode->mode, QString::fromLatin1(kRequester));
    } else if (const auto* difference = std::get_if<DifferenceCommand>(&*parsed)) {
        say(QStringLiteral("difference to turn on fan %1 from %2")
                .arg(difference->difference)
                .arg(topic));
        // The cast keeps eight bits, so the number has to be within 0 to 255 by now.
        m_thermostat.setOnDifference(static_cast<std::uint8_t>(difference->difference));
    } else if (const auto* dtr = std::get_if<DtrCommand>(&*parsed)) {
        say(QStringLiteral("DTR %1 from %2").arg(dtr->on ? "ON" : "OFF", topic));
        m_thermostat.switchOutput(Output::Dtr, dtr->on);
    } else {
        say(std::get<IgnoredCommand>(*parsed).why);
    }
}

bool MqttFace::publishing() const
{
    return m_connected && !m_checking && !m_takenOver && !m_stopping;
}

// Does not ask publishing() itself, because the token has to go out while a check is still open.
// Callers sending anything else ask first.
void MqttFace::publish(const QString& topic, const QByteArray& payload, bool retain)
{
    m_link->publish({topic, payload, 1, retain});
}

// A wait already running is kept, so repeated calls cannot push the republish back. bounded()
// excludes its limit, hence the + 1 for a delay of 0 to 5000 ms.
void MqttFace::scheduleRepublish()
{
    if (!m_republish.isActive())
        m_republish.start(QRandomGenerator::global()->bounded(kMostRepublishDelayMs + 1));
}

void MqttFace::republish()
{
    if (!publishing())
        return;
    // The thermostat's start-up may have set what no event told.
    takeThermostatState();
    // The same at every connect: made at the first.
    if (m_discovery.isEmpty())
        m_discovery = discoveryMessages(m_device);
    for (const MqttMessage& config : std::as_const(m_discovery))
        m_link->publish(config);
    publish(m_topics.availability, "online", true);
    publishUnit();
    publishState();
}

void MqttFace::publishUnit()
{
    if (publishing())
        publish(m_topics.unit, m_thermostat.unitOnline() ? "online" : "offline", true);
}

// Both state timers and republish() end here. Stopping both timers first lets one message serve
// whatever was due; without a connection they may be dropped too, since republish() sends the
// whole state later.
void MqttFace::publishState()
{
    m_changed.stop();
    m_stateDue.stop();
    if (!publishing())
        return;
    // Restarted by every state sent, so a change also puts off the next message that carries only
    // readings.
    m_sinceState.start();
    publish(m_topics.state, stateJson(m_state), true);
}

void MqttFace::stateChanged()
{
    if (!m_changed.isActive())
        m_changed.start();
}

void MqttFace::readingTaken(const ReadingTaken& reading)
{
    m_state.sensor1 = asWritten(reading.sensor1);
    m_state.sensor2 = asWritten(reading.sensor2);
    const int on = reading.onDifference - 1;
    const std::optional<int> off =
        reading.offDifference ? std::optional<int>(*reading.offDifference - 1) : std::nullopt;
    const bool changed = on != m_state.switchOnDifference || off != m_state.switchOffDifference ||
                         reading.fanOn != m_state.fan || m_state.safeState;
    m_state.switchOnDifference = on;
    m_state.switchOffDifference = off;
    m_state.fan = reading.fanOn;
    m_state.safeState = false;
    if (changed) {
        stateChanged();
        return;
    }
    // Only the readings moved: the hub's history needs no more than this.
    if (m_changed.isActive())
        return;
    const qint64 since = m_sinceState.isValid() ? m_sinceState.elapsed() : kStateEveryMs;
    if (since >= kStateEveryMs) {
        publishState();
        return;
    }
    // Sent by the first reading that finds it due, in that reading's own
    // turn of the event loop; the timer is for readings that stop before
    // then, and comes after the next reading would, so that while readings
    // go on it never wakes the thread between them.
    if (!m_stateDue.isActive())
        m_stateDue.start(int(kStateEveryMs - since) + kStateLateMs);
}

// A fan switch may already be in m_state from a reading, or the reverse; whichever comes second
// finds no change and causes no extra message.
void MqttFace::outputSwitched(Output output, bool on)
{
    bool& state = output == Output::Fan ? m_state.fan : m_state.dtr;
    if (state == on)
        return;
    state = on;
    stateChanged();
}

// Reads everything back rather than one value, so the switch-off difference is renewed along with
// the switch-on one.
void MqttFace::onDifferenceChanged()
{
    takeThermostatState();
    stateChanged();
}

void MqttFace::takeThermostatState()
{
    m_state.switchOnDifference = m_thermostat.onDifference() - 1;
    const auto off = m_thermostat.offDifference();
    m_state.switchOffDifference = off ? std::optional<int>(*off - 1) : std::nullopt;
    // An output the thermostat has no state for keeps the last one known here. The sensor values
    // and the safe-state flag are not touched, as they come from events alone.
    m_state.fan = m_thermostat.outputOn(Output::Fan).value_or(m_state.fan);
    m_state.dtr = m_thermostat.outputOn(Output::Dtr).value_or(m_state.dtr);
    m_state.mode = m_thermostat.fanMode();
}

} // namespace qm37::mqtt
