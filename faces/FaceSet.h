// SPDX-License-Identifier: GPL-3.0-or-later
// The optional faces of one thermostat, as its settings ask for them. The
// window and the service each hold one FaceSet on their thermostat and
// start it from the same settings file, so a face that needs no window is
// the same in both and neither program holds one of its own. Today: the
// metrics endpoint (MetricsAddress).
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

    // Every face stops and goes: no connection is taken or answered after.
    void stop();

  signals:
    // A face cannot go on as it was started (said once for each cause); the
    // thermostat goes on.
    void errorOccurred(const QString& message);

  private:
    Thermostat& m_thermostat;
    std::unique_ptr<metrics::MetricsFace> m_metrics;
};

} // namespace qm37
