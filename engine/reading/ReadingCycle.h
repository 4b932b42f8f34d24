// SPDX-License-Identifier: GPL-3.0-or-later
// One reading of the unit, from the HTTP request to the fan decision. It
// asks the unit for its temperature document, stores it, takes the two
// readings out of it and switches the fan. What happens is told, in order,
// to the Report it was made with (the thermostat), which faces never see.
//
// One cycle at a time: a start while one waits for the unit is refused and
// logged. The request waits in a nested event loop, so events (timer ticks,
// clicks) are handled meanwhile: HttpCli says what may happen then.
#pragma once

#include "core/reading/ReadingStage.h"
#include "engine/ThermostatEvents.h"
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

// A reading the cycle completed: both values converted, and the fan command
// it sent.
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
    // What one cycle tells, in this order: started; log lines as it goes
    // (the request's, the document's, and failed or refused requests' in
    // three lines each); documentArriving when a body begins; the document
    // (or the lines shown in its place); each value text before it is
    // converted; then exactly one end: taken, failed, or refused (for a
    // start while another cycle waits, which tells nothing else). A cycle
    // ended by an error tells failed, then error with the same words, once
    // the cycle has unwound: a start made from there is not refused.
    class Report
    {
      public:
        virtual void started() = 0;
        virtual void line(const QString& line) = 0;
        virtual void documentArriving() = 0;
        virtual void document(const QStringList& lines) = 0;
        virtual void value(int sensor, const QString& valueText) = 0;
        virtual void taken(const Reading& reading) = 0;
        virtual void failed(const ReadingFailure& failure) = 0;
        virtual void refused() = 0;
        virtual void error(const QString& message) = 0;
        // Whether anything takes the lines, and the document with its value
        // texts: what nothing takes is never made (a service without
        // --verbose shows neither).
        virtual bool takesLines() const = 0;
        virtual bool takesDocument() const = 0;

      protected:
        ~Report() = default;
    };

    // The longest a document shown may be; the rest is only in the stored
    // file, and a last line says how much.
    static constexpr qint64 kDocumentShownBytes = 1024 * 1024;

    // Each completed reading asks fan what to switch the fan to, and
    // switches it through outputs.
    ReadingCycle(OutputSwitching& outputs, FanControl& fan, Report& report,
                 QObject* parent = nullptr);
    ~ReadingCycle() override;

    // One cycle against the unit at address (the address box's text, which
    // may carry ":port"); portText is the port box's text, which only a
    // proxy would use. Throws nothing: an error is told (see Report).
    void run(const QString& address, const QString& portText);

    bool inProgress() const { return m_inProgress; }

    // Gives up a reading that waits ("Connection aborted on request").
    void abort();

    // The switch-on difference of the fan decision, degrees F; read when
    // the decision is made.
    void setOnDifference(std::uint8_t difference) { m_onDifference = difference; }
    std::uint8_t onDifference() const { return m_onDifference; }

    // The decimal separator of the system's regional settings; a full stop
    // is read as one too.
    void setDecimalSeparator(char separator) { m_decimalSeparator = separator; }

    // The files QM37 keeps in the working folder this run, whose names no
    // document may take, the history file's days' files among them
    // (DocumentStore::setReservedFiles).
    void setReservedFiles(const std::vector<std::string>& paths,
                          const std::string& historyFile = {})
    {
        m_store.setReservedFiles(paths, historyFile);
    }

    // The name the latest document was stored under; empty before the first.
    const QString& documentFileName() const { return m_store.fileName(); }
    // The readings last converted, and the line the scan ended on.
    const ReadingStage& stage() const { return m_stage; }

  private:
    // What the client tells of the request.
    void requestLine(QString& line) override;
    void documentBegin() override;
    void documentEnd() override;
    void requestDone(quint16 errCode) override;

    // The cycle proper; throws what ends it with an error.
    void runGuarded(const QString& address, const QString& portText);
    // A failed or refused request, with what the client holds now.
    void logPostFailure();
    ReadingFailure postFailure() const;
    void showDocument();
    void extractReadingsAndDecide();
    void setDocument(std::vector<std::string> lines);

    OutputSwitching& m_outputs;
    FanControl& m_fan;
    Report& m_report;
    HttpCli* m_client;
    DocumentStore m_store;
    ReadingStage m_stage;
    bool m_inProgress = false;
    bool m_tellsLines = false; // whether this cycle's lines are taken
    // What an error ending the cycle now is: the stage's errors are readings
    // that are no numbers.
    FailureCause m_errorCause = FailureCause::Other;
    std::uint8_t m_onDifference = 0;
    char m_decimalSeparator = '.';
    std::vector<std::string> m_lines; // the document, one byte per character
};

} // namespace qm37
