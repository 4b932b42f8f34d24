// SPDX-License-Identifier: GPL-3.0-or-later
// Text as this platform writes a new text file: where no existing line end
// sets the example, Windows files get CR LF and others LF.
#pragma once

#include <string>
#include <string_view>

namespace qm37::test
{

inline std::string withNativeLineEnds(std::string_view lfText)
{
#ifdef _WIN32
    std::string text;
    for (char c : lfText) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    return text;
#else
    return std::string(lfText);
#endif
}

} // namespace qm37::test
