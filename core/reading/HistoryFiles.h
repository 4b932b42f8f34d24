// SPDX-License-Identifier: GPL-3.0-or-later
// The history's files on disk. The file the HistoryFile setting names holds
// the readings as they come; when it is bounded by days, it holds the
// current day's, and each earlier day's is kept beside it under the same
// name with the day added before the extension (qm37-history.csv and
// qm37-history-2026-12-15.csv), removed once it is older than the days kept.
// Here: those names, their removal, a CSV line read back, and the latest
// readings loaded from the end of the files, so that a year of files costs
// no more to load than the day asked for.
#pragma once

#include "core/platform/CivilTime.h"
#include "core/reading/History.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm37
{

// A line of the history's CSV file read back (without its line end), or
// nothing when it is not one: the header, a line cut short, edited into
// something else, or with a value out of range.
std::optional<HistoryPoint> parseHistoryCsvLine(std::string_view line);

// The file of a day beside the history file (UTF-8 names, a folder kept):
// "logs/qm37-history.csv" and 2026-12-15 give
// "logs/qm37-history-2026-12-15.csv"; a name with no extension gets the
// day at its end.
std::string datedHistoryName(const std::string& historyFile, const CivilDate& day);

// The day fileName (a name with no folder) stands for as one of the history
// file's days, exactly as datedHistoryName writes it; nothing for any other
// name.
std::optional<CivilDate> historyFileDay(const std::string& historyFile, std::string_view fileName);

// True when fileName (a name with no folder) is the history file's own name
// or one of its days' names, in any letter case (Windows finds a file in
// any case): a name nothing else of QM37 may write to.
bool isHistoryFileName(const std::string& historyFile, std::string_view fileName);

struct DatedHistoryFile {
    CivilDate day;
    std::string path; // UTF-8, in the history file's folder
};

// The days' files beside the history file, oldest first, whatever stands
// at each name.
std::vector<DatedHistoryFile> datedHistoryFiles(const std::string& historyFile);

struct HistoryRemoval {
    std::vector<std::string> removed; // the names removed
    std::vector<std::string> failed;  // "NAME: the system's words"
};

// Removes the days' files beside the history file for days before
// firstKept. Only a regular file or a link is removed (a link itself, never
// what it leads to); a folder or anything else of such a name is left.
HistoryRemoval removeHistoryDaysBefore(const std::string& historyFile, const CivilDate& firstKept);

// The time of the latest reading a file holds, read from its end (at most
// the last 64 KiB): nothing when it holds none there, or cannot be read.
std::optional<std::int64_t> latestReadingTime(const std::string& file);

struct HistoryLoad {
    // Oldest first, in time order.
    std::vector<HistoryPoint> points;
    // Lines that could not be read among those read: a last line cut
    // short, lines edited into something else.
    std::size_t unreadable = 0;
    // The files readings came from, the history file first.
    std::vector<std::string> files;
    std::uint64_t bytesRead = 0;
};

// The readings from since to now of the history file and its days' files,
// each read from its end back to the first reading before since, the
// newest file first. Readings the clock has been set back over (later than
// a reading written after them, or than now) are left out, as History
// leaves them; files that cannot be read, or are no regular files, are
// passed over.
HistoryLoad loadHistorySince(const std::string& historyFile, std::int64_t since, std::int64_t now);

} // namespace qm37
