// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files in UTF-16 built for tests, apart from the program's own
// encoder so that the two check each other.
#pragma once

#include <string>
#include <string_view>

namespace qm37::test
{

// text as a UTF-16 file with its byte order mark; surrogates are taken as
// given, so a test can also build files that are not well-formed.
inline std::string utf16(std::u16string_view text, bool bigEndian = false)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

inline std::string utf16be(std::u16string_view text)
{
    return utf16(text, true);
}

} // namespace qm37::test
