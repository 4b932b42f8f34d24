// SPDX-License-Identifier: GPL-3.0-or-later
// The history's files; see HistoryFiles.h.
#include "core/reading/HistoryFiles.h"

#include "core/platform/Ascii.h"
#include "core/platform/FileAccess.h"
#include "core/platform/TailReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace qm37
{

namespace fs = std::filesystem;

namespace
{

// Names, finds, prunes and reads back the history's CSV files: the plain file and its dated
// companions, one per day. partsOf and historyFileDay settle which names belong, and
// datedHistoryFiles lists them oldest first, an order that both removal and loading depend on.
// loadHistorySince reads the plain file, then the days from newest to oldest, each from its end
// backwards, and reverses the result at the end. parseHistoryCsvLine is the strict gate that lines
// pass through before they count as readings.
constexpr std::int64_t kMsecsPerDay = 86'400'000;
constexpr std::size_t kDateLength = 10; // YYYY-MM-DD

// A name split where the day goes: "qm37-history" and ".csv".
struct NameParts {
    std::string stem;
    std::string extension;
};

// The extension keeps its dot and is only the last one: "a.b.csv" splits into "a.b" and ".csv".
// Without an extension that part is empty, and the day simply ends the name.
NameParts partsOf(const std::string& historyFile)
{
    const fs::path name = pathFromUtf8(historyFile).filename();
    return {utf8FromPath(name.stem()), utf8FromPath(name.extension())};
}

std::optional<float> number(std::string_view text)
{
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be used up, so "21.5x" and an empty field fail. from_chars also accepts
    // "inf" and "nan", hence the separate finite check.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The next field of a CSV line, and what is left after its comma.
std::string_view field(std::string_view& rest, bool& more)
{
    // Without a comma, substr takes the whole rest and more becomes false. Callers use that flag
    // to tell a line that is too short from one with too many fields.
    const std::size_t comma = rest.find(',');
    const std::string_view text = rest.substr(0, comma);
    more = comma != std::string_view::npos;
    rest = more ? rest.substr(comma + 1) : std::string_view();
    return text;
}

// The latest instant a reading of a local day can have, whatever the time
// zone (UTC-12 is the latest there is).
std::int64_t latestInstantOf(const CivilDate& day)
{
    // Day D in UTC-12 ends at 12:00 UTC on day D+1, hence one full day plus 12 hours after D's
    // midnight in UTC.
    return (daysFromCivil(day) + 1) * kMsecsPerDay + 12 * 3'600'000LL;
}

} // namespace

std::optional<HistoryPoint> parseHistoryCsvLine(std::string_view line)
{
    bool more = false;
    const auto time = parseIsoTime(field(line, more));
    if (!more || !time)
        return std::nullopt;
    const auto sensor1 = number(field(line, more));
    if (!more || !sensor1)
        return std::nullopt;
    const auto sensor2 = number(field(line, more));
    if (!more || !sensor2)
        return std::nullopt;
    const std::string_view differenceText = field(line, more);
    unsigned difference = 0;
    const auto [end, error] = std::from_chars(
        differenceText.data(), differenceText.data() + differenceText.size(), difference);
    // The range is checked before the value is narrowed to 8 bits; otherwise 256 would turn into
    // 0.
    if (!more || error != std::errc() || end != differenceText.data() + differenceText.size() ||
        differenceText.empty() || difference > 255)
        return std::nullopt;
    const std::string_view fan = field(line, more);
    // This must be the last field, so a comma after it rejects the line.
    if (more || (fan != "on" && fan != "off"))
        return std::nullopt;
    // The line holds no off-difference or band, so a point read back keeps their defaults, 0 and
    // false.
    HistoryPoint point;
    point.msecs = *time;
    point.sensor1 = *sensor1;
    point.sensor2 = *sensor2;
    point.onDifference = static_cast<std::uint8_t>(difference);
    point.fanOn = fan == "on";
    return point;
}

std::string datedHistoryName(const std::string& historyFile, const CivilDate& day)
{
    const NameParts parts = partsOf(historyFile);
    const fs::path path = pathFromUtf8(historyFile);
    return utf8FromPath(path.parent_path() /
                        pathFromUtf8(parts.stem + "-" + dateText(day) + parts.extension));
}

std::optional<CivilDate> historyFileDay(const std::string& historyFile, std::string_view fileName)
{
    const NameParts parts = partsOf(historyFile);
    // For "qm37-history.csv" this is 12 + 1 + 10 + 4 = 27. Requiring the exact length first keeps
    // the index and substr below in range and stops stem and extension from overlapping in a short
    // name.
    const std::size_t length = parts.stem.size() + 1 + kDateLength + parts.extension.size();
    if (fileName.size() != length || !fileName.starts_with(parts.stem) ||
        !fileName.ends_with(parts.extension) || fileName[parts.stem.size()] != '-')
        return std::nullopt;
    return parseDateText(fileName.substr(parts.stem.size() + 1, kDateLength));
}

bool isHistoryFileName(const std::string& historyFile, std::string_view fileName)
{
    // Only the last path component is compared, so fileName is expected without a folder.
    const std::string own = utf8FromPath(pathFromUtf8(historyFile).filename());
    if (ascii::equalsIgnoringCase(own, fileName))
        return true;
    // The days' names in any case: the file's own name lowered gives the
    // lowered form of each.
    return historyFileDay(ascii::lowered(own), ascii::lowered(fileName)).has_value();
}

std::vector<DatedHistoryFile> datedHistoryFiles(const std::string& historyFile)
{
    std::vector<DatedHistoryFile> files;
    fs::path folder = pathFromUtf8(historyFile).parent_path();
    // A bare file name has no parent path, and an empty path cannot be iterated; "." stands for
    // the current folder.
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing here. An error ends
    // the walk, and the files found up to then are still returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8FromPath(it->path().filename());
        if (const auto day = historyFileDay(historyFile, name))
            files.push_back({*day, utf8FromPath(it->path())});
    }
    // Directory order is unspecified. removeHistoryDaysBefore stops at the first day to keep, and
    // loadHistorySince walks this list from its end, so both need it sorted.
    std::sort(files.begin(), files.end(),
              [](const DatedHistoryFile& a, const DatedHistoryFile& b) { return a.day < b.day; });
    return files;
}

HistoryRemoval removeHistoryDaysBefore(const std::string& historyFile, const CivilDate& firstKept)
{
    HistoryRemoval removal;
    for (const DatedHistoryFile& file : datedHistoryFiles(historyFile)) {
        if (file.day >= firstKept)
            break;
        const fs::path path = pathFromUtf8(file.path);
        std::error_code ec;
        // symlink_status looks at the link itself, not its target, and remove likewise deletes
        // only the link. A folder that happens to bear a dated name is skipped.
        const fs::file_type type = fs::symlink_status(path, ec).type();
        if (ec || (type != fs::file_type::regular && type != fs::file_type::symlink))
            continue;
        const std::string name = utf8FromPath(path.filename());
        // remove returns false without an error when the file is already gone; such a file goes
        // into neither list.
        if (fs::remove(path, ec))
            removal.removed.push_back(name);
        else if (ec)
            removal.failed.push_back(name + ": " + ec.message());
    }
    return removal;
}

std::optional<std::int64_t> latestReadingTime(const std::string& file)
{
    TailReader reader;
    if (!reader.open(file))
        return std::nullopt;
    TailReader::Line line;
    // The limit is tested before each line, so the search gives up once more than 64 KiB have been
    // read without finding a usable reading.
    while (reader.bytesRead() <= 64 * 1024 && reader.previous(line))
        if (const auto point = parseHistoryCsvLine(line.text); point && line.ended && !line.cut)
            return point->msecs;
    return std::nullopt;
}

HistoryLoad loadHistorySince(const std::string& historyFile, std::int64_t since, std::int64_t now)
{
    HistoryLoad load;
    std::vector<std::string> files{historyFile};
    const std::vector<DatedHistoryFile> days = datedHistoryFiles(historyFile);
    // With since at 10:00 UTC on day D, the file of D-1 is included, as its readings can reach
    // 12:00 UTC on D; that of D-2 ends a day earlier and stops the loop.
    for (auto it = days.rbegin(); it != days.rend() && latestInstantOf(it->day) >= since; ++it)
        files.push_back(it->path);

    const std::string header = historyCsvHeader();
    // Read backwards, a reading stays only when it is earlier than every
    // reading written after it: one the clock was set back over gives way.
    std::int64_t floor = now;
    bool reachedSince = false;
    for (const std::string& file : files) {
        TailReader reader;
        if (!reader.open(file))
            continue;
        const std::size_t before = load.points.size();
        TailReader::Line line;
        while (!reachedSince && reader.previous(line)) {
            const auto point = parseHistoryCsvLine(line.text);
            if (!point || !line.ended || line.cut) {
                // The header is expected in the files and is not counted as unreadable.
                if (line.text != header)
                    ++load.unreadable;
                continue;
            }
            // The first reading before since ends the whole load, not just this file, because what
            // remains was written earlier still.
            if (point->msecs < since)
                reachedSince = true;
            else if (point->msecs <= floor) {
                // For times written as 10:00, 10:05, 10:02, 10:04, the backward walk keeps 10:04
                // and 10:02, passes over 10:05 and keeps 10:00. Equal times stay, and readings
                // later than now are dropped.
                load.points.push_back(*point);
                floor = point->msecs;
            }
        }
        load.bytesRead += reader.bytesRead();
        // Only files that contributed at least one point are listed, though bytesRead counts every
        // file opened.
        if (load.points.size() > before)
            load.files.push_back(file);
        if (reachedSince)
            break;
    }
    std::reverse(load.points.begin(), load.points.end());
    return load;
}

} // namespace qm37
