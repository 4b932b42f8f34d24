// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PanelFeed.h"

#include "app/ActivityLog.h"
#include "app/toolkit/Memo.h"

#include <QTextDocument>
#include <QTimer>

namespace qm37
{

namespace
{
// How long changes wait for the end of a handler before they are applied
// anyway: longer than a reading from a unit that answers at once, short
// enough for a user watching a slow unit.
constexpr int kLateMillis = 100;
} // namespace

PanelFeed::PanelFeed(Memo& log, Memo& document, QObject* parent)
    : QObject(parent), m_log(log), m_document(document), m_late(new QTimer(this))
{
    m_late->setSingleShot(true);
    m_late->setInterval(kLateMillis);
    connect(m_late, &QTimer::timeout, this, &PanelFeed::applyDue);
}

void PanelFeed::clearLog()
{
    m_clearLog = true;
    m_logLines.clear();
    pendingChanged();
}

void PanelFeed::addLogLine(const QString& line)
{
    m_logLines << line;
    // Of lines never shown only the newest 201 could ever stay in the log.
    if (m_logLines.size() > 2 * (kLogLinesKept + 1))
        m_logLines.remove(0, m_logLines.size() - (kLogLinesKept + 1));
    pendingChanged();
}

void PanelFeed::setDocument(const QStringList& lines)
{
    m_documentLines = lines;
    pendingChanged();
}

void PanelFeed::pendingChanged()
{
    if (!m_late->isActive())
        m_late->start();
}

bool PanelFeed::apply(bool visible)
{
    if (!visible)
        return false;
    m_late->stop();
    if (m_clearLog) {
        m_log.clearLines();
        m_clearLog = false;
    }
    const bool logged = !m_logLines.isEmpty();
    if (logged) {
        appendLogLines(m_log, m_logLines);
        m_logLines.clear();
    }
    if (m_documentLines) {
        // A document like the one shown is not laid out again; the panel
        // is also compared, as the user may have typed into it.
        if (*m_documentLines != m_documentShown ||
            m_document.document()->revision() != m_documentRevision) {
            m_document.setLines(*m_documentLines);
            m_documentShown = *m_documentLines;
            m_documentRevision = m_document.document()->revision();
        }
        m_documentLines.reset();
    }
    return logged;
}

} // namespace qm37
