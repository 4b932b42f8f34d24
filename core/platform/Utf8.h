// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 as the settings file and names carry it: character lengths that never
// run away on malformed input, and decoding to code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm37::utf8
{

// Bytes of the UTF-8 character starting at pos (pos < text.size()); a
// malformed or cut sequence counts as one byte, so a walk over any bytes
// always moves on.
std::size_t charLength(std::string_view text, std::size_t pos);

// The code point of the well-formed character at pos, and its length; nothing
// for a malformed one (overlong forms, surrogates and values above U+10FFFF
// included).
struct Decoded {
    char32_t codePoint;
    std::size_t length;
};
std::optional<Decoded> decode(std::string_view text, std::size_t pos);

// Appends the UTF-8 bytes of a code point (up to U+10FFFF).
void append(std::string& out, char32_t codePoint);

} // namespace qm37::utf8
