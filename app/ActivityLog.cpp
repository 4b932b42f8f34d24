#include "app/ActivityLog.h"

#include "app/toolkit/Memo.h"

namespace qm37
{

void appendLogLine(Memo& log, const QString& line)
{
    log.beginUpdate();
    try {
        while (log.lineCount() > kLogLinesKept)
            log.deleteLine(0);
        log.addLine(line);
    } catch (...) {
        log.endUpdate();
        log.scrollCaret();
        throw;
    }
    log.endUpdate();
    log.scrollCaret();
}

} // namespace qm37
