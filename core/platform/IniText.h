// SPDX-License-Identifier: GPL-3.0-or-later
// The text rules of a settings file in the INI layout, as pure functions over
// its bytes: "[Section]" header lines followed by "Key=Value" lines, read as
// the Windows initialization-file functions read them and edited so that
// every line but the one written keeps its bytes. No file is touched here;
// IniFile reads and replaces the file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm37
{

// The longest text value a read returns, in characters; longer values are cut.
inline constexpr std::size_t kIniMaxValueLength = 1023;

// Converts a whole-number value: "0x"/"0X" at the start of a text longer than
// two characters means hex (as "$" does), leading spaces are skipped, hex is
// a 32-bit pattern ($FFFFFFFF is -1), decimal is an optional single sign and
// digits within the int32 range. Anything else, including a trailing blank,
// gives nothing.
std::optional<int32_t> parseIniInteger(std::string_view text);

namespace ini
{

// The line end of lines added to a file that has none to follow yet.
#ifdef _WIN32
inline constexpr std::string_view kNativeLineEnd = "\r\n";
#else
inline constexpr std::string_view kNativeLineEnd = "\n";
#endif

// How a file stores its text: a file that begins with a UTF-16 byte order
// mark is UTF-16 of that byte order, read and written back the same way; any
// other file is read byte by byte (8-bit text or UTF-8, with or without a
// UTF-8 byte order mark).
enum class Encoding { Bytes, Utf16Le, Utf16Be };

struct Decoded {
    Encoding encoding = Encoding::Bytes;
    // UTF-8 without the UTF-16 byte order mark, or the bytes as stored.
    std::string text;
    // False for UTF-16 with an odd byte count or an unpaired surrogate: it
    // still reads (U+FFFD stands for a stray surrogate, a last odd byte is
    // dropped), but a rewrite could not give the same bytes back.
    bool reversible = true;
};

Decoded decode(std::string bytes);

// text in the given encoding, or nothing when the encoding is UTF-16 and text
// is not well-formed UTF-8.
std::optional<std::string> encode(std::string_view text, Encoding encoding);

enum class LineKind { Other, Section, Key };

// One line of text; the views point into the text parsed.
struct Line {
    std::string_view content; // without its line end
    std::string_view ending;  // "\r\n", "\r", "\n", or empty for a last line without one
    LineKind kind = LineKind::Other;
    std::string_view name;      // section or key name, blanks trimmed
    std::size_t valueStart = 0; // in content: first character after "=" and its blanks
    std::string_view value;     // raw value, blanks trimmed, quotes still on
};

struct Document {
    std::string_view bom; // a UTF-8 byte order mark, which no line holds
    std::vector<Line> lines;
};

// Splits text into lines at CR LF, a lone CR or a lone LF (LF CR is two line
// ends) and tells sections, keys and everything else (comments starting with
// ";" or "#", blank and unknown lines) apart.
Document parse(std::string_view text);

struct KeyLocation {
    std::optional<std::size_t> keyLine;     // the line holding the key
    std::optional<std::size_t> sectionLast; // last key line of the section, else its header
};

// The first matching key in the first section of that name that holds it;
// names match with ASCII letters in any case.
KeyLocation locate(const Document& doc, std::string_view section, std::string_view key);

// A raw value as a read returns it: without its enclosing quotes, ending at a
// NUL, cut to kIniMaxValueLength characters without splitting one.
std::string unquoted(std::string_view value);

// The value of key in section of a file holding bytes, or nothing when there
// is no such key.
std::optional<std::string> readValue(std::string bytes, std::string_view section,
                                     std::string_view key);

// The bytes of a file holding bytes once key in section is value: the key's
// line gets the new value, or the key is added at the end of its section, or
// the section and the key at the end of the file; every other line keeps its
// bytes and the file its encoding. Added lines end as the line before them;
// a last line without a line end gets the file's first line end, or
// newLineEnd when no line has one, and so do the lines added after it. So a
// lone CR is only ever followed by a line that does not begin with LF.
// Nothing when the write cannot be made: a name that would not read back as
// itself, a value holding a line break or a NUL, a UTF-16 file that could not
// be written back byte for byte, or a name or value that is not UTF-8 for a
// UTF-16 file.
std::optional<std::string> writeValue(std::string bytes, std::string_view section,
                                      std::string_view key, std::string_view value,
                                      std::string_view newLineEnd = kNativeLineEnd);

} // namespace ini
} // namespace qm37
