// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/FaceSet.h"

#include "core/platform/IniFile.h"
#include "core/settings/MetricsSettings.h"
#include "core/settings/MqttSettings.h"
#include "core/settings/Settings.h"
#include "engine/Thermostat.h"
#include "faces/metrics/MetricsFace.h"
#ifdef QM37_MQTT
#include "faces/mqtt/MqttFace.h"
#endif

namespace qm37
{

// Turns the settings' metrics and MQTT keys into running faces on one shared thermostat, and ends
// them again. start() goes through metrics, then MQTT, both adding to one StartUp, so a face that
// cannot listen becomes a message there and the other still gets its turn. stop() drops the
// metrics face directly but waits for the MQTT face's own stopped signal. m_stopping tells that
// signal's handler whether the end was asked for.
FaceSet::FaceSet(Thermostat& thermostat, QObject* parent)
    : QObject(parent), m_thermostat(thermostat)
{
}

// Defined here because the unique_ptr's deleter needs MetricsFace complete, and the header only
// forward-declares it.
FaceSet::~FaceSet() = default;

FaceSet::StartUp FaceSet::start(const IniFile& ini)
{
    StartUp result;
    // The metrics' unit name, MQTT's node id and the device's address come
    // of IPAddress as read at start: editing the address box later changes
    // none of them.
    const settings::Stored stored = settings::readStored(ini);
    startMetrics(ini, stored.ipAddress, result);
    startMqtt(ini, stored.ipAddress, stored.onDifference, result);
    return result;
}

void FaceSet::startMetrics(const IniFile& ini, const std::string& ipAddress, StartUp& result)
{
    const settings::MetricsSettings metrics = settings::readMetricsSettings(ini, ipAddress);
    result.settingsErrors.insert(result.settingsErrors.end(), metrics.errors.begin(),
                                 metrics.errors.end());
    bool served = false;
    // A metrics face already held is kept: a further start() makes no second one.
    if (metrics.address && !m_metrics) {
        m_metrics =
            std::make_unique<metrics::MetricsFace>(m_thermostat, metrics.unit, QM37_VERSION);
        const QString why =
            m_metrics->listen(QHostAddress(metrics.address->address), metrics.address->port);
        served = why.isEmpty();
        if (served) {
            // Connected only once listening works; a failure to listen is told through the result
            // instead.
            connect(m_metrics.get(), &metrics::MetricsFace::errorOccurred, this,
                    &FaceSet::errorOccurred);
        } else {
            result.settingsErrors.push_back(why.toStdString());
            m_metrics.reset();
        }
    }
    if (metrics.value)
        result.settingsSet.push_back(settings::metricsAddressLine(*metrics.value, served));
}

void FaceSet::startMqtt(const IniFile& ini, const std::string& ipAddress,
                        [[maybe_unused]] int startDifference, StartUp& result)
{
    const settings::MqttSettings mqtt = settings::readMqttSettings(ini, ipAddress);
#ifndef QM37_MQTT
    // Built without libmosquitto (the Windows build): MQTT asked for is told
    // as any value that cannot be used, and its keys are not used.
    if (mqtt.enabled) {
        std::vector<std::string> set;
        for (const std::string& line : mqtt.set)
            set.push_back(line + " not used: this build of QM37 has no MQTT");
        // Relies on mqtt.set holding at least one line whenever MQTT is enabled, as front() of an
        // empty vector is undefined.
        result.settingsErrors.push_back(mqtt.set.front() +
                                        " in the settings file cannot be used: this build of "
                                        "QM37 has no MQTT.");
        result.settingsSet.insert(result.settingsSet.end(), set.begin(), set.end());
        return;
    }
#endif
    result.settingsErrors.insert(result.settingsErrors.end(), mqtt.errors.begin(),
                                 mqtt.errors.end());
    result.settingsSet.insert(result.settingsSet.end(), mqtt.set.begin(), mqtt.set.end());
    if (!mqtt.enabled || m_mqtt)
        return;
#ifdef QM37_MQTT
    m_mqtt = new mqtt::MqttFace(m_thermostat, mqtt, QString::fromStdString(ipAddress),
                                startDifference, this);
    connect(m_mqtt, &mqtt::MqttFace::logLine, this, &FaceSet::logLine);
    // Also runs when the face ends without stop(): the pointer is cleared, so a later stop() emits
    // at once. deleteLater() is needed because the face is still emitting this signal.
    connect(m_mqtt, &mqtt::MqttFace::stopped, this, [this] {
        if (!m_mqtt)
            return;
        m_mqtt->deleteLater();
        m_mqtt = nullptr;
        if (m_stopping)
            emit stopped();
    });
    m_mqtt->start();
#endif
}

void FaceSet::stop()
{
    if (m_stopping)
        return;
    // Set before the MQTT face is told to stop, since its handler reads this flag and may run
    // within that call.
    m_stopping = true;
    m_metrics.reset();
#ifdef QM37_MQTT
    if (m_mqtt) {
        m_mqtt->stop();
        // The handler connected in startMqtt() emits stopped() in this case.
        return;
    }
#endif
    emit stopped();
}

} // namespace qm37
