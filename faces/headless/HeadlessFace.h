// SPDX-License-Identifier: GPL-3.0-or-later
// The thermostat as a service, with no window: the same engine as the
// window's, in repeat mode from the start, with one line per event on
// standard output (the start, each change of an output, each failed reading
// and each recovery), every activity-log line too with --verbose, and the
// errors a window would show on standard error; until SIGTERM or SIGINT.
// The faces the settings ask for beside it (metrics) run as with the window.
#pragma once

#include "engine/ThermostatEvents.h"

#include <QObject>
#include <QString>
#include <cstdio>
#include <map>
#include <string>

namespace qm37
{

class FaceSet;
class Thermostat;

struct HeadlessOptions {
    // The settings file; it is read, never written.
    std::string settingsFile;
    // Named by the user (--settings): a missing file is then an error, not
    // a start without settings.
    bool settingsFileNamed = false;
    // Every activity-log line too, not only the events.
    bool verbose = false;
    // A CSV file to append each reading to (instead of the HistoryFile
    // setting); empty: as the settings say.
    std::string historyFile;
};

class HeadlessFace : public QObject
{
    Q_OBJECT
  public:
    explicit HeadlessFace(HeadlessOptions options, std::FILE* out = stdout, std::FILE* err = stderr,
                          QObject* parent = nullptr);
    ~HeadlessFace() override;

    // Runs until SIGTERM or SIGINT (status 0). A start-up that cannot
    // complete (a settings file that cannot be read, no unit address,
    // start-up commands that cannot be sent)
    // ends it at once with a message on the error stream and status 1.
    // Needs a QCoreApplication.
    int run();

  private:
    // Start-up from the settings; false when it cannot complete.
    bool start();
    // A reading that waits gives up, and the event loop ends.
    void stop();

    // A line on the output stream, with the local time and its offset in
    // front.
    void line(const QString& text);
    // "qm37: " and the message on the error stream.
    void error(const QString& message);

    void outputSwitched(Output output, bool on);
    void readingFailed(const ReadingFailure& failure);
    void readingsResumed(const ReadingTaken& reading);

    HeadlessOptions m_options;
    std::FILE* m_out;
    std::FILE* m_err;
    Thermostat* m_thermostat;
    // The faces the settings ask for beside this one (metrics).
    FaceSet* m_faces;
    // Each output's state, so that only changes make a line once started.
    std::map<Output, bool> m_outputs;
    bool m_started = false;
    bool m_stopping = false;
};

} // namespace qm37
