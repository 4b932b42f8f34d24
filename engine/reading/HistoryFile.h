// SPDX-License-Identifier: GPL-3.0-or-later
// A CSV file each completed reading is appended to as it is recorded: a
// header line first when the file is new or empty, then one line per
// reading, each written whole and flushed at once, so a crash loses at most
// the line being written.
#pragma once

#include "core/reading/History.h"

#include <QString>
#include <memory>

class QFile;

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
    bool isOpen() const { return m_file != nullptr; }

    // Appends the reading's line; false, with the reason in error(), when
    // it cannot (the file is then closed: nothing more is written to it).
    bool append(const HistoryPoint& point);

    // "Cannot record the history in FILE: REASON".
    const QString& error() const { return m_error; }

    // A reading's time as the file writes it: local time, ISO 8601, with
    // milliseconds and the offset.
    static QString isoTime(std::int64_t msecs);

  private:
    bool write(const QByteArray& line);

    std::unique_ptr<QFile> m_file;
    QString m_name;
    QString m_error;
};

} // namespace qm37
