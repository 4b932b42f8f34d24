// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/HistoryFile.h"

#include "core/platform/FileAccess.h"
#include "core/reading/HistoryFiles.h"

#include <QDateTime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace qm37
{

namespace fs = std::filesystem;

HistoryFile::HistoryFile() = default;
HistoryFile::~HistoryFile() = default;

QString HistoryFile::isoTime(std::int64_t msecs)
{
    QDateTime time = QDateTime::fromMSecsSinceEpoch(msecs);
    // The clock reading stays as it is and only its kind changes, from local time to a fixed
    // offset: Qt writes the offset for the latter alone, as in "+02:00".
    time.setOffsetFromUtc(time.offsetFromUtc());
    return time.toString(Qt::ISODateWithMs);
}

CivilDate HistoryFile::localDay(std::int64_t msecs)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(msecs).date();
    return {date.year(), date.month(), date.day()};
}

bool HistoryFile::open(const QString& name, std::optional<int> keepDays)
{
    m_name = name;
    m_keepDays = keepDays;
    m_day.reset();
    if (!m_file.open(name.toStdString())) {
        fail(name, m_file.error());
        return false;
    }
    // The day comes from the readings already in the file, so a program restarted after midnight
    // still puts yesterday's file aside at its first reading.
    if (keepDays)
        if (const auto latest = latestReadingTime(name.toStdString()))
            m_day = localDay(*latest);
    return !m_file.wasEmpty() || write(historyCsvHeader() + '\n');
}

bool HistoryFile::append(const HistoryPoint& point)
{
    if (!m_file.isOpen())
        return false;
    if (m_keepDays) {
        const CivilDate day = localDay(point.msecs);
        // With no day known there is nothing to put aside. beginDay() names the old file by m_day,
        // so m_day moves on only after it. It never moves back: with the file at 4 May, a reading
        // of 3 May is added to it and m_day stays.
        const bool newDay = m_day && day > *m_day;
        if (newDay && !beginDay())
            return false;
        if (!m_day || day > *m_day)
            m_day = day;
        // The first bounded reading clears old files too, since days may have passed while nothing
        // ran.
        if (newDay || !m_removedOnce)
            removeOldDays(*m_day);
    }
    return write(historyCsvLine(point, isoTime(point.msecs).toStdString()) + '\n');
}

bool HistoryFile::beginDay()
{
    const std::string name = m_name.toStdString();
    const std::string dated = datedHistoryName(name, *m_day);
    const QString datedName = QString::fromStdString(dated);
    m_file.close();
    const NodeKind kind = nodeKind(pathFromUtf8(dated));
    // rename() can replace an existing file, so it is used only when the dated name is free.
    if (kind == NodeKind::Missing) {
        std::error_code ec;
        fs::rename(pathFromUtf8(name), pathFromUtf8(dated), ec);
        if (ec) {
            fail(datedName, ec.message());
            return false;
        }
    } else if (kind == NodeKind::Regular) {
        // The day's file is there already (the clock was set back over a
        // change of day): this day's readings are added to it, none lost.
        AppendFile earlier;
        std::ifstream today(pathFromUtf8(name), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(today)), {});
        const std::string header = historyCsvHeader() + '\n';
        // The dated file normally has its header already; a second one would end up among its
        // readings.
        if (text.rfind(header, 0) == 0)
            text.erase(0, header.size());
        // The readings must be in the dated file before today's is removed: a failure here leaves
        // them where they were.
        if (!earlier.open(dated) || (!text.empty() && !earlier.append(text))) {
            fail(datedName, earlier.error());
            return false;
        }
        std::error_code ec;
        fs::remove(pathFromUtf8(name), ec);
        if (ec) {
            fail(m_name, ec.message());
            return false;
        }
    } else {
        fail(datedName, notRegularReason(kind));
        return false;
    }
    // Noted before the new file is opened, so the move is told even if that fails.
    m_notes << QStringLiteral("History: the readings of %1 are in %2")
                   .arg(QString::fromStdString(dateText(*m_day)), datedName);
    if (!m_file.open(name)) {
        fail(m_name, m_file.error());
        return false;
    }
    return write(historyCsvHeader() + '\n');
}

void HistoryFile::removeOldDays(const CivilDate& today)
{
    m_removedOnce = true;
    // Counting in day numbers carries over months and years: on 3 May with 7 days kept, the first
    // kept is 26 April, and the seven files up to 2 May stay.
    const CivilDate firstKept = civilFromDays(daysFromCivil(today) - *m_keepDays);
    const HistoryRemoval removal = removeHistoryDaysBefore(m_name.toStdString(), firstKept);
    for (const std::string& name : removal.removed)
        m_notes << QStringLiteral("History: %1 removed, older than %2 days")
                       .arg(QString::fromStdString(name))
                       .arg(*m_keepDays);
    // A file that cannot be removed is only noted; the reading is still written.
    for (const std::string& failed : removal.failed)
        m_notes << QStringLiteral("History: cannot remove %1").arg(QString::fromStdString(failed));
}

QStringList HistoryFile::takeNotes()
{
    return std::exchange(m_notes, {});
}

bool HistoryFile::write(const std::string& line)
{
    if (m_file.append(line))
        return true;
    fail(m_name, m_file.error());
    return false;
}

void HistoryFile::fail(const QString& name, const std::string& reason)
{
    m_error = QStringLiteral("Cannot record the history in %1: %2")
                  .arg(name, QString::fromStdString(reason));
    // Once closed, append() returns false at its first check and the error text stays, until
    // open() succeeds again.
    m_file.close();
}

} // namespace qm37
