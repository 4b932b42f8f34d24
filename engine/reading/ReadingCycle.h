// SPDX-License-Identifier: GPL-3.0-or-later
// One reading of the unit, from the HTTP request to the fan decision: the
// thermostat's cycle, with no window. It asks the unit for its temperature
// document, stores and shows what came back, takes the two readings out of
// it and switches the fan. Everything a user would see is reported through
// signals, in order, so a window shows it and a program without one can log
// it; errors that a window shows in its error box are thrown.
//
// One cycle at a time: a start while one waits for the unit is refused and
// logged. The request waits in a nested event loop, so events (timer ticks,
// clicks) are handled meanwhile.
#pragma once

#include "core/reading/ReadingStage.h"
#include "engine/http/HttpCli.h"
#include "engine/reading/DocumentStore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

namespace qm37
{

class FanControl;
class OutputSwitching;

// The decimal separator of the system's regional settings, a full stop
// where they give none that fits in one byte.
char systemDecimalSeparator();

// How a cycle ended, when it did not end in an error.
enum class CycleOutcome {
    Refused,    // another cycle was waiting; this one touched nothing
    Failed,     // the request failed: detail is the reason phrase
    NoReadings, // the document held no two readings: nothing decided
    Completed,  // both readings taken and the fan command sent
};

// A completed reading: both values converted, and the fan command it sent.
struct Reading {
    float sensor1 = 0;
    float sensor2 = 0;
    std::uint8_t onDifference = 0;
    bool fanOn = false;
};

class ReadingCycle : public QObject, private HttpCli::Events
{
    Q_OBJECT
  public:
    // The longest a document shown may be; the rest stays in the stored
    // file, and a last line says how much.
    static constexpr qint64 kDocumentShownBytes = 1024 * 1024;

    // How often repeat mode starts a reading.
    static constexpr int kRepeatIntervalMillis = 900;

    // Each completed reading asks fan what to switch the fan to.
    ReadingCycle(OutputSwitching& outputs, FanControl& fan, QObject* parent = nullptr);
    ~ReadingCycle() override;

    // One cycle against the unit at address (the address box's text, which
    // may carry ":port"); portText is the port box's text, which only a
    // proxy would use. Refused, and logged as a failed request, while a
    // cycle is in progress. Throws what ends a cycle with an error box: a
    // stored file that cannot be opened, a reading that is not a number.
    void ReadTtures(const QString& address, const QString& portText);

    bool inProgress() const { return m_inProgress; }

    // Gives up a reading that waits ("Connection aborted on request").
    void abort();

    // The switch-on difference of the fan decision, degrees F.
    void setOnDifference(std::uint8_t difference) { m_onDifference = difference; }

    // The decimal separator of the system's regional settings; a full stop
    // is read as one too.
    void setDecimalSeparator(char separator) { m_decimalSeparator = separator; }

    // A line for the activity log from outside a cycle (the thermostat's
    // own notes).
    void log(const QString& line) { emit logLine(line); }

  signals:
    // The activity log: emptied at the start of each cycle, then one line
    // at a time.
    void logCleared();
    void logLine(const QString& line);
    // The document panel's whole content, at the start of a cycle (empty)
    // and once the document is in.
    void documentChanged(const QStringList& lines);
    // Both panels are to be shown again, then hidden as the user chose.
    void panelsVisibilityDue();
    // A body begins: panels the user hid stay hidden.
    void hiddenPanelsDue();
    // A sensor's label text: its value text and " deg F", set before the
    // value is converted.
    void readingShown(int sensor, const QString& text);
    // A reading completed and its fan command was sent.
    void readingTaken(const qm37::Reading& reading);
    // The end of a cycle that threw nothing.
    void cycleEnded(qm37::CycleOutcome outcome, const QString& detail);

  private:
    // What the client tells of the request.
    void requestLine(QString& line) override;
    void documentBegin() override;
    void documentEnd() override;
    void requestDone(quint16 errCode) override;
    // A failed or refused request, with what the client holds now.
    void logPostFailure();
    void showDocument();
    void extractReadingsAndDecide();
    void setDocument(std::vector<std::string> lines);

    OutputSwitching& m_outputs;
    FanControl& m_fan;
    HttpCli* m_client;
    DocumentStore m_store;
    ReadingStage m_stage;
    bool m_inProgress = false;
    std::uint8_t m_onDifference = 0;
    char m_decimalSeparator = '.';
    std::vector<std::string> m_lines; // the document, one byte per character
};

} // namespace qm37
