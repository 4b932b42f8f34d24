// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/reading/ReadingStage.h"

#include "core/reading/FloatText.h"
#include "core/reading/ReadingLines.h"

#include <stdexcept>

namespace qm37
{

namespace
{

float convertReading(const std::string& valueText, char decimalSeparator)
{
    const auto value = parseFloatText(valueText, decimalSeparator);
    if (!value)
        throw std::runtime_error(notValidFloatMessage(valueText));
    const auto single = toSingle(*value);
    if (!single)
        throw std::runtime_error(kFloatingPointOverflowMessage);
    return *single;
}

} // namespace

bool ReadingStage::run(const std::vector<std::string>& lines, char decimalSeparator,
                       const ShowValue& show)
{
    // Both reading lines are found before anything changes: a document
    // without two of them leaves the values shown, the readings and the fan
    // as they are.
    m_lineIndex = 2;
    if (!findNextReadingLine(lines))
        return false;
    const std::int32_t firstLine = m_lineIndex;
    m_lineIndex = m_lineIndex + 1;
    if (!findNextReadingLine(lines))
        return false;

    // The tags were checked by the scan; the value texts are not.
    const std::string v1 = extractReadingText(lines[static_cast<std::size_t>(firstLine)]);
    show(1, v1);
    m_temp1 = convertReading(v1, decimalSeparator);

    const std::string v2 = extractReadingText(lines[static_cast<std::size_t>(m_lineIndex)]);
    show(2, v2);
    m_temp2 = convertReading(v2, decimalSeparator);

    return true;
}

bool ReadingStage::findNextReadingLine(const std::vector<std::string>& lines)
{
    const auto found = findReadingLine(lines, m_lineIndex);
    if (!found)
        return false;
    m_lineIndex = *found;
    return true;
}

} // namespace qm37
