// SPDX-License-Identifier: GPL-3.0-or-later
// The thermostat without a window: the output switching and the reading
// cycle, held together and started up the same way whoever uses them (the
// window, or the program running as a service).
#pragma once

#include "core/outputs/SnmpSender.h"
#include "core/reading/FanControl.h"
#include "core/reading/History.h"
#include "core/settings/ControlSettings.h"
#include "core/settings/Settings.h"
#include "engine/outputs/OutputSwitching.h"
#include "engine/reading/ReadingCycle.h"

#include <QObject>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace qm37
{

class HistoryFile;

class Thermostat : public QObject
{
    Q_OBJECT
  public:
    // Output commands go to `to`; 255.255.255.255 port 161 unless told.
    explicit Thermostat(SnmpDestination to = {}, QObject* parent = nullptr);
    ~Thermostat() override;

    OutputSwitching& outputs() { return *m_outputs; }
    ReadingCycle& cycle() { return *m_cycle; }

    // Every completed reading of the last 24 hours.
    const History& history() const { return m_history; }

    // The optional control settings: how the fan is switched, and where
    // commands go (SnmpAddress: that one unit's port 161; a value that is no
    // address makes every command fail rather than reach every unit). Call
    // before startUp(), so the start-up commands follow them.
    void configure(const settings::ControlSettings& control);

    // Repeat mode switched on or off: while on, readings are expected, and
    // the fan goes to its safe state (when one is set) once they stop.
    void setRepeating(bool on);

    // Start-up from a settings file, the same for the window and a program
    // without one: the community and the optional control settings are read
    // and applied, the start-up commands go out (both tried), and the stored
    // address, port and difference are read. historyFile, when given,
    // takes the place of the HistoryFile setting.
    struct StartUp {
        settings::Stored stored;
        // What the optional control settings that could not be used say.
        std::vector<std::string> settingsErrors;
        // "Key=value" for each optional control setting that is set.
        std::vector<std::string> settingsSet;
        // The first start-up command that failed; nothing when both went out.
        std::exception_ptr commandError;
    };
    StartUp startFromSettings(const IniFile& ini,
                              const std::function<void(const std::string&)>& alsoFailed,
                              const std::string& historyFile = {});

    // The start-up commands with this community: fan off, then DTR on.
    // Both are tried whatever the first does, so a start-up that cannot send
    // still completes; the first failure is returned (nothing when both
    // went out), the second one's words passed to alsoFailed.
    std::exception_ptr startUp(std::string community,
                               const std::function<void(const std::string&)>& alsoFailed);

  signals:
    // A reading was recorded in the history.
    void historyChanged();
    // An error of the thermostat's own doing outside any call (the safe
    // state's command could not be sent), in the words an error box shows.
    void errorOccurred(const QString& message);

  private:
    // Appends each reading from now on to this CSV file too. A file that
    // cannot be written gives one error (errorOccurred) and recording to it
    // stops; the thermostat goes on.
    void recordTo(const QString& fileName);
    void checkReadingsStopped();
    void record(const Reading& reading);

    std::unique_ptr<FanControl> m_fan;
    OutputSwitching* m_outputs;
    ReadingCycle* m_cycle;
    QTimer* m_idleCheck;
    History m_history;
    std::unique_ptr<HistoryFile> m_historyFile;
};

} // namespace qm37
