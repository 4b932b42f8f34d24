// SPDX-License-Identifier: GPL-3.0-or-later
// The last stage of a reading: the two readings out of the document's lines
// and their value texts as they are shown. What the fan does with them is
// FanControl's to decide.
//
// The order is what a user can see: each value text is shown before it is
// converted, and the first reading is kept before the second is converted,
// so a rejected value leaves what came before it in place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm37
{

class ReadingStage
{
  public:
    // Sensor 1 or 2, and the value text of its reading line, as extracted.
    using ShowValue = std::function<void(int sensor, const std::string& valueText)>;

    // Scans lines (one byte per character) from line 2 on for the first two
    // reading lines; shows, converts and keeps each reading. Returns whether
    // both readings were taken: false when the document has fewer than two
    // reading lines there (then nothing is shown or changed). A value text
    // that is not a number throws std::runtime_error "'<text>' is not a valid
    // floating point value"; one beyond a 32-bit float "Floating point
    // overflow". decimalSeparator is the system's; a full stop is accepted
    // too.
    bool run(const std::vector<std::string>& lines, char decimalSeparator, const ShowValue& show);

    // The readings last kept: zero until a conversion succeeds, then the
    // latest, each rounded to a 32-bit float.
    float temp1() const { return m_temp1; }
    float temp2() const { return m_temp2; }
    // The line the scan ended on: the second reading line.
    std::int32_t lineIndex() const { return m_lineIndex; }

  private:
    // Moves the line index forward to the next reading line of lines,
    // looking at the line it stands on first; false when no further line is
    // one.
    bool findNextReadingLine(const std::vector<std::string>& lines);

    std::int32_t m_lineIndex = 0;
    float m_temp1 = 0;
    float m_temp2 = 0;
};

} // namespace qm37
