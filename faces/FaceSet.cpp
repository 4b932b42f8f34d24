// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/FaceSet.h"

#include "core/settings/MqttSettings.h"
#include "core/settings/Settings.h"
#include "engine/Thermostat.h"
#include "faces/mqtt/MqttFace.h"

namespace qm37
{

FaceSet::FaceSet(Thermostat& thermostat, QObject* parent)
    : QObject(parent), m_thermostat(thermostat)
{
}

FaceSet::~FaceSet() = default;

FaceSet::Started FaceSet::start(const IniFile& ini)
{
    Started started;
    // The node id and the device's address come of IPAddress as read at
    // start: editing the address box later changes neither.
    const std::string ipAddress = settings::readStored(ini).ipAddress;
    const settings::MqttSettings mqtt = settings::readMqttSettings(ini, ipAddress);
    started.settingsErrors.insert(started.settingsErrors.end(), mqtt.errors.begin(),
                                  mqtt.errors.end());
    started.settingsSet.insert(started.settingsSet.end(), mqtt.set.begin(), mqtt.set.end());
    if (mqtt.enabled && !m_mqtt) {
        m_mqtt = new mqtt::MqttFace(m_thermostat, mqtt, QString::fromStdString(ipAddress), this);
        connect(m_mqtt, &mqtt::MqttFace::logLine, this, &FaceSet::logLine);
        connect(m_mqtt, &mqtt::MqttFace::stopped, this, [this] {
            if (!m_mqtt)
                return;
            m_mqtt->deleteLater();
            m_mqtt = nullptr;
            faceStopped();
        });
        m_mqtt->start();
    }
    return started;
}

void FaceSet::stop()
{
    if (m_stopping > 0)
        return;
    if (m_mqtt) {
        ++m_stopping;
        m_mqtt->stop();
        return;
    }
    emit stopped();
}

void FaceSet::faceStopped()
{
    if (--m_stopping == 0)
        emit stopped();
}

} // namespace qm37
