// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/HistoryFile.h"

#include <QDateTime>

namespace qm37
{

HistoryFile::HistoryFile() = default;
HistoryFile::~HistoryFile() = default;

QString HistoryFile::isoTime(std::int64_t msecs)
{
    QDateTime time = QDateTime::fromMSecsSinceEpoch(msecs);
    time.setOffsetFromUtc(time.offsetFromUtc());
    return time.toString(Qt::ISODateWithMs);
}

bool HistoryFile::open(const QString& name)
{
    m_name = name;
    if (!m_file.open(name.toStdString())) {
        fail();
        return false;
    }
    return !m_file.wasEmpty() || write(historyCsvHeader() + '\n');
}

bool HistoryFile::append(const HistoryPoint& point)
{
    if (!m_file.isOpen())
        return false;
    return write(historyCsvLine(point, isoTime(point.msecs).toStdString()) + '\n');
}

bool HistoryFile::write(const std::string& line)
{
    if (m_file.append(line))
        return true;
    fail();
    return false;
}

void HistoryFile::fail()
{
    m_error = QStringLiteral("Cannot record the history in %1: %2")
                  .arg(m_name, QString::fromStdString(m_file.error()));
    m_file.close();
}

} // namespace qm37
