// SPDX-License-Identifier: GPL-3.0-or-later
// The metrics face: the thermostat as a Prometheus scrape target. It keeps
// a picture of the thermostat (ThermostatMetrics) up to date from its
// events, counting readings, failures by cause, switches of the fan and
// commands that could not be sent, and serves it on a MetricsServer in the
// thermostat's own event loop. A scrape answers from what is held and what
// the thermostat holds; it never takes a reading nor waits for the unit.
#pragma once

#include "engine/ThermostatEvents.h"
#include "faces/metrics/ThermostatMetrics.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <string>

namespace qm37
{
class Thermostat;
}

namespace qm37::metrics
{

class MetricsServer;

class MetricsFace : public QObject
{
    Q_OBJECT
  public:
    // unit labels every sample (the node id); version is qm37_build_info's.
    // Counting starts now: a face made before the thermostat's start-up
    // sees its start-up commands.
    MetricsFace(Thermostat& thermostat, std::string unit, std::string version,
                QObject* parent = nullptr);
    ~MetricsFace() override;

    // Listens on address and port (0: a free one, see port()); why it
    // cannot, in words, or nothing when it listens.
    QString listen(const QHostAddress& address, quint16 port);
    // The port listened on; 0 when not listening.
    quint16 port() const;

    // The exposition text a scrape answers now.
    std::string text();

  signals:
    // The endpoint cannot take connections for now, once listening (said
    // once); the thermostat goes on.
    void errorOccurred(const QString& message);

  private:
    void taken(const ReadingTaken& reading);
    void failed(const qm37::ReadingFailure& failure);
    void switched(Output output, bool on);

    Thermostat& m_thermostat;
    ThermostatMetrics m_metrics;
    MetricsServer* m_server;
};

} // namespace qm37::metrics
