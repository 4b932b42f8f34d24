// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/Utf8.h"

namespace qm37::utf8
{

// Measures, decodes and writes single UTF-8 characters. charLength takes a length from the lead
// byte's high bits, then falls back to 1 when the text ends too soon or a following byte is not of
// the form 10xxxxxx. decode builds on that length and adds the checks on the value. append goes
// the other way, choosing one to four bytes by the size of the code point.
std::size_t charLength(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 1;
    if (pos + length > text.size())
        return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

std::optional<Decoded> decode(std::string_view text, std::size_t pos)
{
    const std::size_t length = charLength(text, pos);
    const auto lead = static_cast<unsigned char>(text[pos]);
    // Length 1 with a lead of 0x80 or more is how charLength reports a malformed sequence; a real
    // one-byte character is below 0x80.
    if (length == 1 && lead >= 0x80)
        return std::nullopt;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1Fu
                 : length == 3 ? lead & 0x0Fu
                               : lead & 0x07u;
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3Fu);
    // Indexed by length: the smallest value that needs that many bytes. C0 80 has length 2 but
    // yields 0, below 0x80, so this overlong form is refused.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return Decoded{c, length};
}

void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace qm37::utf8
