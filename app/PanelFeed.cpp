// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PanelFeed.h"

#include "app/ActivityLog.h"
#include "app/toolkit/CommonEnds.h"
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
    : QObject(parent), m_log(log), m_document(document), m_late(new QTimer(this)),
      m_nextStep(new QTimer(this))
{
    m_late->setSingleShot(true);
    m_late->setInterval(kLateMillis);
    connect(m_late, &QTimer::timeout, this, &PanelFeed::applyDue);
    // Zero: the next part goes in as soon as the events that came meanwhile
    // have been served.
    m_nextStep->setSingleShot(true);
    m_nextStep->setInterval(0);
    connect(m_nextStep, &QTimer::timeout, this, &PanelFeed::loadStep);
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
    const bool logged = !m_logLines.isEmpty();
    if (m_clearLog) {
        replaceLogLines(m_log, m_logLines);
        m_clearLog = false;
    } else if (logged) {
        appendLogLines(m_log, m_logLines);
    }
    m_logLines.clear();
    if (m_documentLines) {
        // A document like the one shown (or going in) is not laid out
        // again; the panel is also compared, as the user may have typed
        // into it. A newer one takes the place of one still going in: the
        // rest of that one would only be replaced.
        if (*m_documentLines != m_documentShown ||
            m_document.document()->revision() != m_documentRevision)
            showDocument(*m_documentLines);
        m_documentLines.reset();
    }
    return logged;
}

void PanelFeed::showDocument(const QStringList& lines)
{
    // The panel holds the last document as the feed left it: whole, or the
    // first part of it while it goes in. The lines both documents begin and
    // end with stay; when what lies between lies in the part shown and fits
    // in one step, it is changed in one edit and a document still going in
    // goes on from where it was. A long line kept (a unit may send a
    // megabyte on one line) is then never laid out again, and a long
    // document whose first lines change with every reading still gets in.
    if (m_documentRevision >= 0 && m_document.document()->revision() == m_documentRevision) {
        const QStringList& before = m_documentShown;
        const bool loading = documentLoading();
        const qsizetype shown = loading ? m_loaded : before.size();
        const auto [head, tail] = commonEnds(before, lines);
        const qsizetype removed = before.size() - head - tail;
        const qsizetype changed = lines.size() - head - tail;
        const bool beyond = loading && head >= shown; // the panel shows none of it yet
        if (beyond || (head + removed <= shown && removed <= kStepLines &&
                       (changed == 0 || stepLength(lines, head) >= changed))) {
            if (!beyond)
                m_document.setMiddleLines(head, removed, lines, changed);
            if (loading) {
                m_loading = lines;
                if (!beyond)
                    m_loaded = shown - removed + changed;
                if (!documentLoading()) {
                    m_loading.clear();
                    m_loaded = 0;
                }
            }
            m_documentShown = lines;
            m_documentTyped = false;
            m_documentRevision = m_document.document()->revision();
            return;
        }
    }
    m_documentShown = lines;
    m_documentTyped = false;
    const qsizetype first = stepLength(lines, 0);
    if (first == lines.size()) {
        m_document.setLines(lines);
        m_loading.clear();
        m_loaded = 0;
        m_nextStep->stop();
    } else {
        m_document.setLines(lines.mid(0, first));
        m_loading = lines;
        m_loaded = first;
        m_nextStep->start();
    }
    m_documentRevision = m_document.document()->revision();
}

void PanelFeed::loadStep()
{
    if (!documentLoading())
        return;
    if (m_document.document()->revision() != m_documentRevision)
        m_documentTyped = true;
    const qsizetype count = stepLength(m_loading, m_loaded);
    m_document.appendLines(m_loading, m_loaded, count);
    m_loaded += count;
    if (!documentLoading()) {
        m_loading.clear();
        m_loaded = 0;
    } else {
        m_nextStep->start();
    }
    // Text the user typed meanwhile makes the panel unlike any document:
    // the next one goes in whatever it is.
    m_documentRevision = m_documentTyped ? -1 : m_document.document()->revision();
}

qsizetype PanelFeed::stepLength(const QStringList& lines, qsizetype from)
{
    qsizetype chars = 0;
    qsizetype to = from;
    // At least one line, however long.
    while (to < lines.size() && to - from < kStepLines &&
           (to == from || chars + lines[to].size() <= kStepChars)) {
        chars += lines[to].size() + 1;
        ++to;
    }
    return to - from;
}

} // namespace qm37
