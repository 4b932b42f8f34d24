// SPDX-License-Identifier: GPL-3.0-or-later
// The thermostat, the one object every face of QM37 calls: the window, the
// program without one, and any later face. It reads the unit once or every
// 900 ms in repeat mode, decides and switches the fan, switches outputs on
// request, keeps the history, and reports what happens through its signals,
// in its own terms (ThermostatEvents.h). A face turns the signals into what
// its audience needs and its audience's wishes into calls here; it needs
// nothing else of the engine.
//
// Nothing here throws to a face: an error for the user comes as
// errorOccurred, in the words an error box shows, once whatever failed has
// unwound (a reading is no longer in progress then).
#pragma once

#include "core/outputs/SnmpSender.h"
#include "core/reading/FanControl.h"
#include "core/reading/History.h"
#include "core/settings/ControlSettings.h"
#include "core/settings/Settings.h"
#include "engine/ThermostatEvents.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTimer;

namespace qm37
{

class HistoryFile;
class IniFile;
class OutputSwitching;
class ReadingCycle;
struct Reading;

// The decimal separator of the system's regional settings, a full stop
// where they give none that fits in one byte.
char systemDecimalSeparator();

class Thermostat : public QObject
{
    Q_OBJECT
  public:
    // How often repeat mode takes a reading.
    static constexpr int kRepeatIntervalMillis = 900;

    // Output commands go to `to`; 255.255.255.255 port 161 unless told.
    explicit Thermostat(SnmpDestination to = {}, QObject* parent = nullptr);
    ~Thermostat() override;

    // Start-up from a settings file, the same for every face: the community
    // and the optional control settings are read and applied, the start-up
    // commands go out (fan off, then DTR on; both tried, so a start-up that
    // cannot send still completes), and the stored address, port and
    // difference are read and taken. historyFile, when given, takes the
    // place of the HistoryFile setting. No document is stored under the
    // settings file's name or the history file's from then on.
    struct StartUp {
        settings::Stored stored;
        // What the optional control settings that could not be used say.
        std::vector<std::string> settingsErrors;
        // "Key=value" for each optional control setting that is set.
        std::vector<std::string> settingsSet;
        // Why each start-up command that failed did, the first first.
        std::vector<std::string> commandErrors;
        // The outputs whose start-up command went out, in order, with the
        // state each was switched to.
        std::vector<std::pair<Output, bool>> commandsSent;
    };
    StartUp startFromSettings(const IniFile& ini, const std::string& historyFile = {});

    // The unit's address (the address box's text, which may carry ":port")
    // and the port text, which only a proxy would use; each reading from now
    // on goes there.
    void setUnitAddress(const QString& address, const QString& portText);
    QString unitAddress() const { return m_address; }

    // One reading now. Refused, and logged as a failed request, while one
    // waits for the unit.
    void readOnce();

    // Repeat mode: a reading every 900 ms until switched off. Each tick's
    // reading runs from the event loop after the tick, so a tick while a
    // reading waits is refused (and logged), and an error box opened by a
    // reading does not hold the ticks back. While on, readings are
    // expected, and the fan goes to its safe state (when one is set) once
    // they stop.
    void setRepeating(bool on);
    bool repeating() const;
    // Repeat mode's timer, "Timer1" as the window names it.
    QTimer* repeatTimer() const { return m_repeat; }

    // An output switched on request (a click, another face).
    void switchOutput(Output output, bool on);

    // The switch-on difference, degrees F, from the window's spinner or from
    // another face alike; onDifferenceChanged tells every face.
    void setOnDifference(std::uint8_t difference);
    std::uint8_t onDifference() const;
    // The switch-off difference while a switching band is in force with the
    // switch-on difference now; nothing otherwise.
    std::optional<std::uint8_t> offDifference() const;

    // The fan mode: auto (the rule decides at each reading), or the fan held
    // on or off from outside. A hold is sent at once, as a click is (so it
    // starts the minimum time between switches like any switch), and again
    // at each reading instead of the rule's decision until auto comes; a
    // click meanwhile is sent as always and stands until the next reading.
    // The safe state still comes over a hold when readings stop. requester
    // names who holds it, in the log's words: "Fan held ON from
    // <requester>" at each reading. Every start is in auto; the mode is
    // never stored.
    void setFanMode(FanMode mode, const QString& requester);
    FanMode fanMode() const;

    // Whether the unit is online: a reading completed within the
    // ReadingsStopSeconds setting's time (60 s by default).
    bool unitOnline() const { return m_unitOnline; }

    // The state each output was last switched to, whatever switched it;
    // nothing before its first command.
    std::optional<bool> outputOn(Output output) const;

    // The decimal separator of the system's regional settings (it is read
    // at construction); a full stop is read as one too.
    void setDecimalSeparator(char separator);

    // A reading that waits for the unit gives up at once.
    void abort();

    bool readingInProgress() const;

    // Every completed reading of the last 24 hours.
    const History& history() const { return m_history; }

    // The readings of the last 24 hours in the history file and its days'
    // files (read from their end, so a year of files costs what a day's
    // does) taken into the history, for a face that shows it; one log line
    // says how many, from which files, and how many lines could not be read
    // (they are skipped; no file is changed). Nothing without a history
    // file. Only the history takes them: the safe state's timer and the
    // last reading start afresh.
    void loadHistory();

    // Where readings' times come from: the system's clock unless set.
    void setClock(std::function<std::int64_t()> now);

    // What the last readings left: the name the latest document was stored
    // under, the readings last converted, the line the scan ended on, and
    // the community the commands carry.
    QString documentFileName() const;
    float sensor1() const;
    float sensor2() const;
    std::int32_t lineIndex() const;
    std::string community() const;

  signals:
    // A reading begins.
    void readingStarted();
    // One line for the activity log.
    void logLine(const QString& line);
    // A document's body began to arrive.
    void documentArriving();
    // The document as the reading loaded it, or the lines shown in its
    // place ("No document received.", or what a document that is no text
    // is).
    void documentReceived(const QStringList& lines);
    // A reading's value text for sensor 1 or 2, as the unit wrote it,
    // before it is converted.
    void valueRead(int sensor, const QString& valueText);
    // The end of a reading: taken (the fan command sent), failed, or refused
    // because another waits.
    void readingTaken(const qm37::ReadingTaken& reading);
    void readingFailed(const qm37::ReadingFailure& failure);
    void readingRefused();
    // The first reading taken after one or more failed (after readingTaken).
    void readingsResumed(const qm37::ReadingTaken& reading);
    // An output's command is going out (announced before it is sent; a
    // command that cannot be sent still leaves this the state asked for).
    void outputSwitched(qm37::Output output, bool on, qm37::SwitchCause cause);
    // That command could not be sent, whatever asked for it (a reading, a
    // request, start-up, the safe state); reason in the words of the error
    // the user is given as well.
    void commandFailed(qm37::Output output, bool on, const QString& reason);
    // Readings stopped in repeat mode: the fan goes to its safe state; note
    // says so in the log's words.
    void safeStateEntered(bool fanOn, const QString& note);
    void repeatingChanged(bool on);
    void onDifferenceChanged(std::uint8_t difference);
    void fanModeChanged(qm37::FanMode mode);
    // A reading completed after none for the ReadingsStopSeconds time (or
    // none since start), or none has completed for that long.
    void unitOnlineChanged(bool online);
    // An error for the user, in the words an error box shows (no full stop
    // added).
    void errorOccurred(const QString& message);
    // A reading was recorded in the history.
    void historyChanged();

  private:
    class CycleReport;

    // The optional control settings: how the fan is switched, and where
    // commands go (SnmpAddress: that one unit's port 161; a value that is no
    // address makes every command fail rather than reach every unit).
    void configure(const settings::ControlSettings& control);
    // The history file: the one given in place of the setting, or the
    // setting's; the setting's line in settingsSet then says whether it is
    // in force.
    void startHistory(const std::optional<std::string>& setting, const std::string& given,
                      std::optional<int> keepDays, std::vector<std::string>& settingsSet);
    // Appends each reading from now on to this CSV file too. A file that
    // cannot be opened or written gives one error (errorOccurred), false
    // here when it cannot be opened, and recording to it stops; the
    // thermostat goes on.
    bool recordTo(const QString& fileName, std::optional<int> keepDays);
    void tick();
    void checkReadingsStopped();
    void taken(const Reading& reading);
    void record(const ReadingTaken& reading);

    void setUnitOnline(bool online);

    std::unique_ptr<FanControl> m_fan;
    std::unique_ptr<CycleReport> m_report;
    OutputSwitching* m_outputs;
    ReadingCycle* m_cycle;
    QTimer* m_repeat;
    QTimer* m_readSoon; // a tick's reading, once the tick's handler is done
    QTimer* m_idleCheck;
    // Set going by a completed reading when it is not running; fires when
    // the ReadingsStopSeconds time since the last one (m_sinceReading) has
    // passed, looking again if readings came meanwhile.
    QTimer* m_unitSilence;
    QElapsedTimer m_sinceReading; // since the last reading taken
    bool m_unitOnline = false;
    std::optional<bool> m_dtrOn;
    QString m_address;
    QString m_portText;
    // A reading failed since the last one taken.
    bool m_failing = false;
    History m_history;
    std::unique_ptr<HistoryFile> m_historyFile;
    // The history file being written (UTF-8), empty when none.
    std::string m_historyName;
    std::function<std::int64_t()> m_clock;
};

} // namespace qm37
