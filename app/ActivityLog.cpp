// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ActivityLog.h"

#include "app/toolkit/Memo.h"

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

} // namespace qm37
