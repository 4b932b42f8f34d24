// The activity log's rule for one new line: the log is cut from the top to
// 200 lines, the line is added at the end (so the log holds at most 201), and
// the newest line is scrolled into view; all in one batch of updates, so the
// panel is drawn once. Lines the user typed count like any other.
#pragma once

#include <QString>

namespace qm37
{

class Memo;

// The most lines kept before a new one is added.
inline constexpr int kLogLinesKept = 200;

void appendLogLine(Memo& log, const QString& line);

} // namespace qm37
