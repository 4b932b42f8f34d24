// SPDX-License-Identifier: GPL-3.0-or-later
// Small pieces of message text shared by the units that word their own
// messages.
#pragma once

#include <string>
#include <string_view>

namespace qm37::text
{

// text between double quotes, as a message names a value the user gave:
// unsupported protocol "https", invalid port "0".
inline std::string quoted(std::string_view text)
{
    // Appended piece by piece: GCC 12's -Wrestrict mistakes a literal put
    // in front of a string for an overlapping copy.
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

} // namespace qm37::text
