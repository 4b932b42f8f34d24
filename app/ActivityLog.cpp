// The activity log: the one way the program reports what it does.
#include "app/QM37u1.h"

#include "app/toolkit/Memo.h"

namespace
{
// The log is cut to this many lines before each new one, so it holds at most
// one more.
constexpr int kLogLinesKept = 200;
} // namespace

void TQM37f1::LogLine(const QString& Msg)
{
    DisplayMemo->beginUpdate();
    try {
        while (DisplayMemo->lineCount() > kLogLinesKept)
            DisplayMemo->deleteLine(0);
        DisplayMemo->addLine(Msg);
    } catch (...) {
        DisplayMemo->endUpdate();
        DisplayMemo->scrollCaret();
        throw;
    }
    DisplayMemo->endUpdate();
    DisplayMemo->scrollCaret();
    applyPanelsVisibility();
}
