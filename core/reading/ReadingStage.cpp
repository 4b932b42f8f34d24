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
    // without two of them leaves the labels, the readings and the fan as
    // they are.
    FLineIndex = 2;
    if (!FindNextReadingLine(lines))
        return false;
    const std::int32_t firstLine = FLineIndex;
    FLineIndex = FLineIndex + 1;
    if (!FindNextReadingLine(lines))
        return false;

    const std::string v1 = ExtractReadingText(lines[static_cast<std::size_t>(firstLine)]);
    show(1, v1);
    FTemp1 = convertReading(v1, decimalSeparator);

    const std::string v2 = ExtractReadingText(lines[static_cast<std::size_t>(FLineIndex)]);
    show(2, v2);
    FTemp2 = convertReading(v2, decimalSeparator);

    return true;
}

bool ReadingStage::FindNextReadingLine(const std::vector<std::string>& lines)
{
    const auto found = findReadingLine(lines, FLineIndex);
    if (!found)
        return false;
    FLineIndex = *found;
    return true;
}

std::string ReadingStage::ExtractReadingText(const std::string& Line)
{
    return extractReadingText(Line);
}

} // namespace qm37
