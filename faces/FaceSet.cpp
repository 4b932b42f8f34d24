// SPDX-License-Identifier: GPL-3.0-or-later
#include "faces/FaceSet.h"

#include "core/platform/IniFile.h"
#include "core/settings/MetricsSettings.h"
#include "core/settings/Settings.h"
#include "engine/Thermostat.h"
#include "faces/metrics/MetricsFace.h"

namespace qm37
{

FaceSet::FaceSet(Thermostat& thermostat, QObject* parent)
    : QObject(parent), m_thermostat(thermostat)
{
}

FaceSet::~FaceSet() = default;

FaceSet::StartUp FaceSet::start(const IniFile& ini)
{
    StartUp result;
    const std::string ipAddress = settings::readStored(ini).ipAddress;

    const settings::MetricsSettings metrics = settings::readMetricsSettings(ini, ipAddress);
    result.settingsErrors = metrics.errors;
    bool served = false;
    if (metrics.address) {
        m_metrics =
            std::make_unique<metrics::MetricsFace>(m_thermostat, metrics.unit, QM37_VERSION);
        const QString why =
            m_metrics->listen(QHostAddress(metrics.address->address), metrics.address->port);
        served = why.isEmpty();
        if (served) {
            connect(m_metrics.get(), &metrics::MetricsFace::errorOccurred, this,
                    &FaceSet::errorOccurred);
        } else {
            result.settingsErrors.push_back(why.toStdString());
            m_metrics.reset();
        }
    }
    if (metrics.value)
        result.settingsSet.push_back(settings::metricsAddressLine(*metrics.value, served));
    return result;
}

void FaceSet::stop()
{
    m_metrics.reset();
}

} // namespace qm37
