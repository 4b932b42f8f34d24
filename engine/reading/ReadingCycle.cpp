// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/ReadingCycle.h"

#include "core/platform/ExceptionText.h"
#include "core/platform/SocketErrors.h"
#include "core/platform/TextLines.h"
#include "core/reading/FanControl.h"
#include "engine/http/HttpCli.h"
#include "engine/http/ReadingRequest.h"
#include "engine/outputs/OutputSwitching.h"

#include <QBuffer>
#include <stdexcept>

namespace qm37
{

namespace
{

// Clears the cycle-in-progress flag on every way out of a cycle.
class CycleGuard
{
  public:
    explicit CycleGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CycleGuard() { m_flag = false; }
    CycleGuard(const CycleGuard&) = delete;
    CycleGuard& operator=(const CycleGuard&) = delete;

  private:
    bool& m_flag;
};

SwitchCause switchCause(FanControl::Why why)
{
    switch (why) {
    case FanControl::Why::MinimumTime:
        return SwitchCause::HeldByMinimumTime;
    case FanControl::Why::Held:
        return SwitchCause::HeldByMode;
    case FanControl::Why::SafeState:
        return SwitchCause::SafeState;
    case FanControl::Why::Rule:
        break;
    }
    return SwitchCause::Reading;
}

QString latin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

ReadingCycle::ReadingCycle(OutputSwitching& outputs, FanControl& fan, Report& report,
                           QObject* parent)
    : QObject(parent), m_outputs(outputs), m_fan(fan), m_report(report),
      m_client(new HttpCli(*this, this)), m_store(kDocumentShownBytes)
{
}

ReadingCycle::~ReadingCycle() = default;

void ReadingCycle::abort()
{
    if (m_client->busy())
        m_client->abort();
}

void ReadingCycle::run(const QString& address, const QString& portText)
{
    if (m_inProgress) {
        // Refused before it touches anything; logged like a failed request.
        logPostFailure();
        m_report.refused();
        return;
    }
    m_errorCause = FailureCause::Other;
    m_tellsLines = m_report.takesLines();
    try {
        runGuarded(address, portText);
    } catch (...) {
        // Told once the cycle has unwound: an error box opened from here lets
        // the next tick read.
        const QString message = QString::fromStdString(exceptionText(std::current_exception()));
        m_report.failed({m_errorCause, message});
        m_report.error(message);
    }
}

void ReadingCycle::runGuarded(const QString& address, const QString& portText)
{
    CycleGuard cycle(m_inProgress);

    m_report.started();
    m_lines.clear();

    QBuffer requestBody;
    requestBody.open(QIODevice::ReadWrite);
    setUpReadingRequest(*m_client, &requestBody, address, portText);

    if (m_tellsLines)
        m_report.line("Not using proxy");

    bool posted = true;
    try {
        m_client->post();
    } catch (...) {
        posted = false;
    }
    // The request body goes with this cycle, whatever the outcome.
    m_client->setSendStream(nullptr);
    if (!posted) {
        logPostFailure();
        m_report.failed(postFailure());
        return;
    }
    if (m_tellsLines)
        m_report.line(QStringLiteral("StatusCode = %1 (%2)")
                          .arg(m_client->statusCode())
                          .arg(m_client->reasonPhrase()));

    showDocument();
    extractReadingsAndDecide();
}

void ReadingCycle::showDocument()
{
    // An answer that brought no body this time is no document, whatever its
    // headers say: neither an earlier reading's file nor a redirect's own
    // body may stand in for it.
    if (m_client->contentLength() == 0 || !m_client->documentReceived()) {
        setDocument({"No document received."});
        return;
    }
    // The document is what this reading received, kept as it was stored:
    // the stored file may have been replaced meanwhile by anything else
    // that writes in the folder. Only its beginning is kept and told, so
    // neither memory nor the time a face takes to lay it out grows with what
    // the unit sends; the readings come from what is told.
    const QString& name = m_store.fileName();
    const QByteArray& shown = m_store.head();
    const QString contentType = m_client->contentType();
    if (contentType.left(5) == "text/") {
        std::vector<std::string> lines = splitLoadedLines(
            std::string_view(shown.constData(), static_cast<std::size_t>(shown.size())));
        if (m_store.size() > shown.size())
            lines.push_back(QStringLiteral("[... %1 more bytes in '%2']")
                                .arg(m_store.size() - shown.size())
                                .arg(name)
                                .toStdString());
        setDocument(std::move(lines));
    } else {
        setDocument({("Content type is " + contentType).toStdString(),
                     QStringLiteral("Document stored in '%1' Size=%2")
                         .arg(name)
                         .arg(m_store.size())
                         .toStdString()});
    }
}

void ReadingCycle::setDocument(std::vector<std::string> lines)
{
    m_lines = std::move(lines);
    if (!m_report.takesDocument())
        return;
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(m_lines.size()));
    for (const std::string& line : m_lines)
        shown << latin1(line);
    m_report.document(shown);
}

void ReadingCycle::extractReadingsAndDecide()
{
    m_errorCause = FailureCause::NotANumber;
    const bool shown = m_report.takesDocument();
    const bool taken = m_stage.run(m_lines, m_decimalSeparator,
                                   [this, shown](int sensor, const std::string& valueText) {
                                       if (shown)
                                           m_report.value(sensor, latin1(valueText));
                                   });
    m_errorCause = FailureCause::Other;
    if (!taken) {
        m_report.failed(
            {FailureCause::NoReadings, QStringLiteral("no two readings in the document")});
        return;
    }
    // The difference rule, and a band or a minimum time between switches
    // when the settings ask for them.
    const FanControl::Decision decision =
        m_fan.afterReading(m_stage.temp1(), m_stage.temp2(), m_onDifference);
    if (!decision.note.empty())
        m_report.line(QString::fromStdString(decision.note));
    m_outputs.switchOutput(Output::Fan, decision.on, switchCause(decision.why));
    m_report.taken(Reading{m_stage.temp1(), m_stage.temp2(), m_onDifference, decision.on});
}

void ReadingCycle::logPostFailure()
{
    m_report.line("POST Failed !");
    m_report.line("StatusCode   = " + QString::number(m_client->statusCode()));
    m_report.line("ReasonPhrase = " + m_client->reasonPhrase());
}

ReadingFailure ReadingCycle::postFailure() const
{
    FailureCause cause = FailureCause::Other;
    switch (m_client->errCode()) {
    case 0: // the exchange ran to its end: the unit's own error status
        cause = FailureCause::HttpError;
        break;
    case wsa::ConnectionRefused:
        cause = FailureCause::RefusedConnection;
        break;
    case wsa::TimedOut:
        cause = FailureCause::TimedOut;
        break;
    default:
        break;
    }
    return {cause, m_client->reasonPhrase()};
}

void ReadingCycle::requestLine(QString& line)
{
    if (m_tellsLines)
        m_report.line("cmd> " + line);
}

void ReadingCycle::documentBegin()
{
    DocumentStore::Log log;
    if (m_tellsLines)
        log = [this](const QString& line) { m_report.line(line); };
    QIODevice* file = m_store.begin(
        {m_client->contentType(), m_client->docName(), m_client->location(), m_client->url()}, log);
    m_client->setRcvdStream(file);
    m_report.documentArriving();
}

void ReadingCycle::documentEnd()
{
    if (!m_client->rcvdStream())
        return;
    m_client->setRcvdStream(nullptr);
    m_store.end(m_client->documentCut());
}

void ReadingCycle::requestDone(quint16 errCode)
{
    if (!m_tellsLines)
        return;
    if (errCode != 0)
        m_report.line(QStringLiteral("RequestDone Error = %1. Status = %2")
                          .arg(errCode)
                          .arg(m_client->statusCode()));
    else
        m_report.line(
            QStringLiteral("RequestDone, no error. Status =%1").arg(m_client->statusCode()));
}

} // namespace qm37
