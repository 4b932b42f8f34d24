// SPDX-License-Identifier: GPL-3.0-or-later
// The thermostat as a service, with no window: the same engine as the
// window's, in repeat mode from the start, with one line per event on
// standard output (the start, each change of an output, a failed reading and
// the recovery, and while readings keep failing one line a minute; and the
// optional faces' lines, such as MQTT's), every activity-log line too with
// --verbose, and the errors a window would show on standard error; until
// SIGTERM, SIGINT or SIGHUP, when the optional faces end cleanly first (MQTT
// waits at most 1 s for the broker). The faces the settings ask for beside
// it (metrics, MQTT) run as with the window.
//
// Its lines never hold the thermostat up: each stream has a writer thread
// of its own (LineWriter), so a reader that falls behind costs lines, never
// a reading or a command.
#pragma once

#include "engine/ThermostatEvents.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace qm37
{

class FaceSet;
class IniFile;
class LineWriter;
class Thermostat;

struct HeadlessOptions {
    // The settings file; it is read, never written.
    std::string settingsFile;
    // Named by the user (--settings): a missing file is then an error, not
    // a start without settings.
    bool settingsFileNamed = false;
    // Every activity-log line too, not only the events.
    bool verbose = false;
    // For one unit of several (--unicast-only): settings without an
    // SnmpAddress of one unit's, or with a face's value that cannot be used,
    // end start-up with status 2 before anything is sent or served.
    bool unicastOnly = false;
    // A CSV file to append each reading to (instead of the HistoryFile
    // setting); empty: as the settings say.
    std::string historyFile;
    // The time of each line, and the clock of an outage's minutes, in
    // milliseconds since 1970-01-01 UTC; the system's when empty. Also
    // called from the writers' threads.
    std::function<std::int64_t()> clock;
};

class HeadlessFace : public QObject
{
    Q_OBJECT
  public:
    // How often a line tells that readings keep failing.
    static constexpr std::int64_t kOutageLineMillis = 60 * 1000;
    // What each stream holds back at most while its reader lags.
    static constexpr std::size_t kWaitingBytes = 64 * 1024;
    // How long the end waits for lines still waiting to go out.
    static constexpr int kFinalFlushMillis = 200;

    // Lines go to the descriptor out, errors to err.
    explicit HeadlessFace(HeadlessOptions options, int out = 1, int err = 2,
                          QObject* parent = nullptr);
    ~HeadlessFace() override;

    // Runs until SIGTERM, SIGINT or SIGHUP (status 0); catches them if
    // nobody has yet (catchTerminationSignals). A start-up that cannot
    // complete (a settings file that cannot be read, no unit address,
    // start-up commands that cannot be sent) ends it at once with its
    // messages on the error stream and status 1; with unicastOnly, settings
    // it refuses end it with status 2.
    // Needs a QCoreApplication.
    int run();

    // The thermostat it runs, for whoever watches it run.
    Thermostat& thermostat() { return *m_thermostat; }

  private:
    // Start-up from the settings; false when it cannot complete, with the
    // status to end with in m_startFailure.
    bool start();
    // --unicast-only's check of SnmpAddress; false when it refuses.
    bool unicastAddressGiven(const IniFile& ini);
    // A reading that waits gives up, the optional faces end, then the event
    // loop.
    void stop();

    // A line on the output stream, with the time and its offset in front.
    void line(const QString& text);
    // "qm37: " and the message on the error stream.
    void error(const QString& message);
    std::int64_t now() const;

    void outputSwitched(Output output, bool on);
    void readingFailed(const ReadingFailure& failure);
    void readingsResumed(const ReadingTaken& reading);
    void thermostatError(const QString& message);

    HeadlessOptions m_options;
    std::unique_ptr<LineWriter> m_out;
    std::unique_ptr<LineWriter> m_err;
    Thermostat* m_thermostat;
    // The faces the settings ask for beside this one (metrics, MQTT); never
    // writes the settings.
    FaceSet* m_faces;
    // Each output's state, so that only changes make a line once started.
    std::map<Output, bool> m_outputs;
    bool m_started = false;
    int m_startFailure = 1;
    bool m_stopping = false;

    // Readings failing one after the other, as the lines have told them.
    struct Outage {
        std::uint64_t failed = 0;
        std::int64_t lastLineAt = 0;
        QString reasonWritten;
    };
    std::optional<Outage> m_outage;
    // The reason of a failed reading whose line was left out, until the
    // error with the same words that may follow it.
    std::optional<QString> m_quietFailure;
};

} // namespace qm37
