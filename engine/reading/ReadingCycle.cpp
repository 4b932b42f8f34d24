// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/ReadingCycle.h"

#include "core/platform/TextLines.h"
#include "core/reading/FanControl.h"
#include "engine/http/HttpCli.h"
#include "engine/http/ReadingRequest.h"
#include "engine/outputs/OutputSwitching.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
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

QString latin1(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

char systemDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return (point.size() == 1 && point[0].unicode() < 0x80) ? static_cast<char>(point[0].unicode())
                                                            : '.';
}

ReadingCycle::ReadingCycle(OutputSwitching& outputs, FanControl& fan, QObject* parent)
    : QObject(parent), m_outputs(outputs), m_fan(fan), m_client(new HttpCli(*this, this))
{
}

ReadingCycle::~ReadingCycle() = default;

void ReadingCycle::abort()
{
    if (m_client->busy())
        m_client->abort();
}

void ReadingCycle::ReadTtures(const QString& address, const QString& portText)
{
    if (m_inProgress) {
        // Refused before it touches anything; reported like a failed request.
        logPostFailure();
        emit cycleEnded(CycleOutcome::Refused, m_client->reasonPhrase());
        return;
    }
    CycleGuard cycle(m_inProgress);

    emit logCleared();
    setDocument({});

    QBuffer requestBody;
    requestBody.open(QIODevice::ReadWrite);
    setUpReadingRequest(*m_client, &requestBody, address, portText);

    emit logLine("Not using proxy");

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
        emit cycleEnded(CycleOutcome::Failed, m_client->reasonPhrase());
        return;
    }
    emit logLine(QStringLiteral("StatusCode = %1 (%2)")
                     .arg(m_client->statusCode())
                     .arg(m_client->reasonPhrase()));

    showDocument();
    emit panelsVisibilityDue();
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
    const QString& name = m_store.fileName();
    QFile stored(name);
    if (name.isEmpty() || !stored.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Cannot open file " + name).toStdString());
    const QString contentType = m_client->contentType();
    if (contentType.left(5) == "text/") {
        // The panel shows the beginning of a large document, so neither
        // memory nor the time to lay it out grows with what the unit sends;
        // the readings come from what is shown.
        const QByteArray shown = stored.read(kDocumentShownBytes);
        std::vector<std::string> lines = splitLoadedLines(
            std::string_view(shown.constData(), static_cast<std::size_t>(shown.size())));
        if (stored.size() > shown.size())
            lines.push_back(QStringLiteral("[... %1 more bytes in '%2']")
                                .arg(stored.size() - shown.size())
                                .arg(name)
                                .toStdString());
        setDocument(std::move(lines));
    } else {
        setDocument({("Content type is " + contentType).toStdString(),
                     QStringLiteral("Document stored in '%1' Size=%2")
                         .arg(name)
                         .arg(stored.size())
                         .toStdString()});
    }
}

void ReadingCycle::setDocument(std::vector<std::string> lines)
{
    m_lines = std::move(lines);
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(m_lines.size()));
    for (const std::string& line : m_lines)
        shown << latin1(line);
    emit documentChanged(shown);
}

void ReadingCycle::extractReadingsAndDecide()
{
    const bool taken =
        m_stage.run(m_lines, m_decimalSeparator, [this](int sensor, const std::string& valueText) {
            emit readingShown(sensor, latin1(valueText) + " deg F");
        });
    if (!taken) {
        emit cycleEnded(CycleOutcome::NoReadings,
                        QStringLiteral("no two readings in the document"));
        return;
    }
    // The difference rule, and a band or a minimum time between switches
    // when the settings ask for them.
    const FanControl::Decision decision =
        m_fan.afterReading(m_stage.temp1(), m_stage.temp2(), m_onDifference);
    if (!decision.note.empty())
        emit logLine(QString::fromStdString(decision.note));
    m_outputs.SetFan(decision.on ? 1 : 0);
    emit readingTaken(Reading{m_stage.temp1(), m_stage.temp2(), m_onDifference, decision.on});
    emit cycleEnded(CycleOutcome::Completed, {});
}

void ReadingCycle::logPostFailure()
{
    emit logLine("POST Failed !");
    emit logLine("StatusCode   = " + QString::number(m_client->statusCode()));
    emit logLine("ReasonPhrase = " + m_client->reasonPhrase());
}

void ReadingCycle::requestLine(QString& line)
{
    emit logLine("cmd> " + line);
}

void ReadingCycle::documentBegin()
{
    QIODevice* file = m_store.begin(
        {m_client->contentType(), m_client->docName(), m_client->location(), m_client->url()},
        [this](const QString& line) { emit logLine(line); });
    m_client->setRcvdStream(file);
    emit hiddenPanelsDue();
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
    if (errCode != 0)
        emit logLine(QStringLiteral("RequestDone Error = %1. Status = %2")
                         .arg(errCode)
                         .arg(m_client->statusCode()));
    else
        emit logLine(
            QStringLiteral("RequestDone, no error. Status =%1").arg(m_client->statusCode()));
}

} // namespace qm37
