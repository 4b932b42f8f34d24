// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest printers for Qt's strings, so failures show text, not bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& lines, std::ostream* out)
{
    *out << "{\n";
    for (const QString& line : lines)
        *out << "  \"" << line.toStdString() << "\"\n";
    *out << "}";
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}
