// SPDX-License-Identifier: GPL-3.0-or-later
// A CSV file each completed reading is appended to as it is recorded: a
// header line first when the file is new or empty, then one line per
// reading, each written whole (or, on a full disk, not at all) and at once,
// so a crash loses at most the line being written. Only a regular file is
// written (AppendFile): a FIFO, a device or a folder is refused when it is
// opened, without waiting or writing.
#pragma once

#include "core/platform/AppendFile.h"
#include "core/reading/History.h"

#include <QString>

namespace qm37
{

class HistoryFile
{
  public:
    HistoryFile();
    ~HistoryFile();
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    // Opens name for appending (relative names: in the working folder).
    // False, with the reason in error(), when it cannot.
    bool open(const QString& name);
    bool isOpen() const { return m_file.isOpen(); }

    // Appends the reading's line; false, with the reason in error(), when
    // it cannot (the file is then closed: nothing more is written to it).
    bool append(const HistoryPoint& point);

    // "Cannot record the history in FILE: REASON", the reason in the
    // system's words where the system gave one.
    const QString& error() const { return m_error; }

    // A reading's time as the file writes it: local time, ISO 8601, with
    // milliseconds and the offset.
    static QString isoTime(std::int64_t msecs);

  private:
    bool write(const std::string& line);
    void fail();

    AppendFile m_file;
    QString m_name;
    QString m_error;
};

} // namespace qm37
