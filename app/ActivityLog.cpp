// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ActivityLog.h"

#include "app/toolkit/Memo.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace qm37
{

void appendLogLine(Memo& log, const QString& line)
{
    appendLogLines(log, QStringList{line});
}

void appendLogLines(Memo& log, QStringList lines)
{
    if (lines.isEmpty())
        return;
    // Cut to 200 before each line, add it: after n lines the log holds at
    // most 201, the newest last, and of the n only the last 201 can stay.
    const int most = kLogLinesKept + 1;
    if (lines.size() > most)
        lines.remove(0, lines.size() - most);
    const int excess = std::max(0, log.lineCount() + static_cast<int>(lines.size()) - most);
    log.beginUpdate();
    try {
        log.deleteFirstLines(excess);
        log.addLines(lines);
    } catch (...) {
        log.endUpdate();
        log.scrollCaret();
        throw;
    }
    log.endUpdate();
    log.scrollCaret();
}

void replaceLogLines(Memo& log, QStringList lines)
{
    const int most = kLogLinesKept + 1;
    if (lines.size() > most)
        lines.remove(0, lines.size() - most);
    log.replaceLines(lines);
    // The insertion point after the newest line's text, in view, as adding
    // the lines one at a time leaves it.
    if (!lines.isEmpty()) {
        const QTextBlock newest = log.document()->findBlockByNumber(int(lines.size()) - 1);
        QTextCursor cursor(newest);
        cursor.movePosition(QTextCursor::EndOfBlock);
        log.setTextCursor(cursor);
    }
    log.scrollCaret();
}

} // namespace qm37
