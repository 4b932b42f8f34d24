// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reading/HistoryFile.h"

#include <QDateTime>
#include <QFile>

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
    auto file = std::make_unique<QFile>(name);
    // Unbuffered: each line goes to the file as one write, at once.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_error =
            QStringLiteral("Cannot record the history in %1: %2").arg(name, file->errorString());
        return false;
    }
    m_file = std::move(file);
    if (m_file->size() == 0 && !write(QByteArray::fromStdString(historyCsvHeader()) + '\n'))
        return false;
    return true;
}

bool HistoryFile::append(const HistoryPoint& point)
{
    if (!m_file)
        return false;
    return write(
        QByteArray::fromStdString(historyCsvLine(point, isoTime(point.msecs).toStdString())) +
        '\n');
}

bool HistoryFile::write(const QByteArray& line)
{
    if (m_file->write(line) == line.size())
        return true;
    m_error =
        QStringLiteral("Cannot record the history in %1: %2").arg(m_name, m_file->errorString());
    m_file.reset();
    return false;
}

} // namespace qm37
