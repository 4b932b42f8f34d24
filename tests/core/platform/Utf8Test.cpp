// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 character lengths, decoding and encoding.
#include "core/platform/Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace qm37
{
namespace
{

using namespace std::literals;

// Each row is one character, or what is left of one.
TEST(Utf8Test, DecodesWellFormedCharactersOnly)
{
    // The two results answer different questions. A lead byte followed by the right number of
    // continuation bytes counts as one character for charLength even if decode refuses it:
    // overlong "\xC0\xAF" steps 2 but has no code point. Where the sequence is broken or cut
    // short, the step is 1, so a walk always moves on.
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t charLength;            // what a walk over any bytes steps
        std::optional<char32_t> codePoint; // nothing: not UTF-8
    };
    // The s suffix on "\0" keeps the NUL as one byte; a plain literal would give an empty string.
    const Case cases[] = {
        {"ASCII", "A", 1, U'A'},
        {"NUL", "\0"s, 1, U'\0'},
        {"lowest of two bytes", "\xC2\x80", 2, 0x80},
        {"highest of two bytes", "\xDF\xBF", 2, 0x7FF},
        {"lowest of three bytes", "\xE0\xA0\x80", 3, 0x800},
        {"just below the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
        {"just above the surrogates", "\xEE\x80\x80", 3, 0xE000},
        {"lowest of four bytes", "\xF0\x90\x80\x80", 4, 0x10000},
        {"highest code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"overlong two bytes", "\xC0\xAF", 2, std::nullopt},
        {"overlong three bytes", "\xE0\x80\xAF", 3, std::nullopt},
        {"overlong four bytes", "\xF0\x80\x80\xAF", 4, std::nullopt},
        {"high surrogate", "\xED\xA0\x80", 3, std::nullopt},
        {"low surrogate", "\xED\xBF\xBF", 3, std::nullopt},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4, std::nullopt},
        {"stray continuation byte", "\x80", 1, std::nullopt},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", 1, std::nullopt},
        {"0xFF", "\xFF", 1, std::nullopt},
        {"continuation missing", "\xC3(", 1, std::nullopt},
        {"cut after two of three", "\xE2\x82", 1, std::nullopt},
        {"cut after three of four", "\xF0\x9D\x84", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alone, followed by more text, and after other text.
        const std::pair<std::string, std::size_t> places[] = {
            {c.bytes, 0}, {c.bytes + "z", 0}, {"ab" + c.bytes, 2}};
        for (const auto& [text, pos] : places) {
            EXPECT_EQ(utf8::charLength(text, pos), c.charLength);
            const auto decoded = utf8::decode(text, pos);
            // Has to be an ASSERT: going on after a mismatch would read an empty codePoint below.
            ASSERT_EQ(decoded.has_value(), c.codePoint.has_value());
            if (decoded) {
                EXPECT_EQ(decoded->codePoint, *c.codePoint);
                EXPECT_EQ(decoded->length, c.bytes.size());
            }
        }
        // Only well-formed rows can be encoded back. The "x" already in the string shows that
        // append adds to it rather than replacing it.
        if (c.codePoint) {
            std::string out = "x";
            utf8::append(out, *c.codePoint);
            EXPECT_EQ(out, "x" + c.bytes);
        }
    }
}

} // namespace
} // namespace qm37
