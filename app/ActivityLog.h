// SPDX-License-Identifier: GPL-3.0-or-later
// The activity log's rule for one new line: the log is cut from the top to
// 200 lines, the line is added at the end (so the log holds at most 201), and
// the newest line is scrolled into view; all in one batch of updates, so the
// panel is drawn once. Lines the user typed count like any other.
#pragma once

#include <QString>
#include <QStringList>

namespace qm37
{

class Memo;

// The most lines kept before a new one is added.
inline constexpr int kLogLinesKept = 200;

void appendLogLine(Memo& log, const QString& line);

// The same for several lines at once, in one edit: the log ends as it would
// after adding them one at a time.
void appendLogLines(Memo& log, QStringList lines);

// The log emptied, then these lines added as above, in one edit that
// touches only the lines that differ from those the log holds: a reading
// that logs what the last one logged leaves the panel as it is.
void replaceLogLines(Memo& log, QStringList lines);

} // namespace qm37
