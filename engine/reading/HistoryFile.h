// SPDX-License-Identifier: GPL-3.0-or-later
// A CSV file each completed reading is appended to as it is recorded: a
// header line first when the file is new or empty, then one line per
// reading, each written whole (or, on a full disk, not at all) and at once,
// so a crash loses at most the line being written. Only a regular file is
// written (AppendFile): a FIFO, a device or a folder is refused when it is
// opened, without waiting or writing.
//
// Bounded by days, the file holds one local day's readings: the first
// reading of a later day puts the file aside under the day's name
// (HistoryFiles.h) and begins a new one with its header, then removes the
// days' files older than those kept. The day is the reading's own, so
// every reading is written once, to the file of its day; a clock set back
// over midnight writes on into the file of the later day.
#pragma once

#include "core/platform/AppendFile.h"
#include "core/platform/CivilTime.h"
#include "core/reading/History.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qm37
{

class HistoryFile
{
  public:
    HistoryFile();
    ~HistoryFile();
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    // Opens name for appending (relative names: in the working folder);
    // keepDays, when given, bounds it to a day and keeps that many earlier
    // days' files. False, with the reason in error(), when it cannot.
    bool open(const QString& name, std::optional<int> keepDays = std::nullopt);
    bool isOpen() const { return m_file.isOpen(); }

    // Appends the reading's line, to a new day's file when its day is later
    // than the file's; false, with the reason in error(), when it cannot
    // (the file is then closed: nothing more is written to it).
    bool append(const HistoryPoint& point);

    // "Cannot record the history in FILE: REASON", the reason in the
    // system's words where the system gave one.
    const QString& error() const { return m_error; }

    // What the change of day did, for the log (a file put aside, the old
    // ones removed or not), since last asked.
    QStringList takeNotes();

    // A reading's time as the file writes it: local time, ISO 8601, with
    // milliseconds and the offset.
    static QString isoTime(std::int64_t msecs);
    // The local day of an instant.
    static CivilDate localDay(std::int64_t msecs);

  private:
    bool write(const std::string& line);
    void fail(const QString& name, const std::string& reason);
    // Puts the file of the day m_day aside and opens a new one.
    bool beginDay();
    void removeOldDays(const CivilDate& today);

    AppendFile m_file;
    QString m_name;
    QString m_error;
    std::optional<int> m_keepDays;
    // The day of the file's latest reading; unknown while it holds none.
    std::optional<CivilDate> m_day;
    bool m_removedOnce = false;
    QStringList m_notes;
};

} // namespace qm37
