// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit-sim/TemperDocument.h"

#include <cstdio>

namespace qm37::sim
{

std::string readingText(double value)
{
    // snprintf follows the C locale, which the program never changes, so the
    // separator is always a full stop.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string temperDocument(const Readings& readings)
{
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
           "<Corvus>\r\n"
           "<Temper>" +
           readingText(readings.sensor1) +
           "</Temper>\r\n"
           "<Temper>" +
           readingText(readings.sensor2) +
           "</Temper>\r\n"
           "</Corvus>\r\n";
}

} // namespace qm37::sim
