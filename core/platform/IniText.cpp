// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file's text rules; see IniText.h.
#include "core/platform/IniText.h"

#include "core/platform/Ascii.h"
#include "core/platform/Utf8.h"

#include <algorithm>
#include <limits>

namespace qm37
{

namespace
{

// Turns the bytes of a settings file into lines, finds a key among them and builds the bytes of
// the edited file. A read goes through decode, parse, locate and unquoted; a write checks its
// names and value first, then decodes, parses, locates, rebuilds the text and encodes it again.
// Lines are views into the decoded text, not copies, so that text must stay alive and unchanged
// while its Document is in use. A missing key or a write that cannot be made comes back as an
// empty optional.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Cuts to kIniMaxValueLength characters without splitting a character; a
// malformed sequence counts byte by byte.
std::string_view cutToMaxLength(std::string_view text)
{
    // The count is in characters but pos is in bytes, so 1023 two-byte characters keep 2046 bytes.
    std::size_t pos = 0;
    for (std::size_t count = 0; pos < text.size() && count < kIniMaxValueLength; ++count)
        pos += utf8::charLength(text, pos);
    return text.substr(0, pos);
}

// A line starts as Other and changes kind only once its name is known. A comment, a "[" without
// "]", a text without "=" and a line with nothing before its "=" therefore stay Other, which
// lookups pass over and a write copies.
ini::Line parseLine(std::string_view content, std::string_view ending)
{
    ini::Line line;
    line.content = content;
    line.ending = ending;
    const std::string_view text = trimmed(content);
    if (text.empty() || text.front() == ';' || text.front() == '#')
        return line;
    if (text.front() == '[') {
        // The first "]" ends the name and the text after it is ignored: "[ A ] x" is section "A".
        const auto close = text.find(']');
        if (close != std::string_view::npos) {
            line.kind = ini::LineKind::Section;
            line.name = trimmed(text.substr(1, close - 1));
        }
        return line;
    }
    const auto equals = content.find('=');
    if (equals == std::string_view::npos)
        return line;
    line.name = trimmed(content.substr(0, equals));
    if (line.name.empty())
        return line;
    line.kind = ini::LineKind::Key;
    // In "Speed = 10 " the "=" is at 6 and valueStart ends at 8. A write keeps those 8 characters,
    // spacing included, and replaces the rest. With only blanks after "=", valueStart reaches
    // content.size() and the value is empty.
    line.valueStart = equals + 1;
    while (line.valueStart < content.size() && isBlank(content[line.valueStart]))
        ++line.valueStart;
    line.value = trimmed(content.substr(line.valueStart));
    return line;
}

// Quotes a value that would not read back as itself otherwise: one with
// blanks at either end, or one that is itself enclosed in matching quotes.
std::string quotedForWriting(std::string_view value)
{
    // A value already in quotes gets a second pair, and unquoted takes off just the outer one. A
    // single quote character needs no pair, since a read strips quotes only from two characters
    // up.
    const bool needsQuotes =
        !value.empty() &&
        (isBlank(value.front()) || isBlank(value.back()) ||
         (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back()));
    return needsQuotes ? '"' + std::string(value) + '"' : std::string(value);
}

// A line break would split the line, and a read would end a value at a NUL.
bool hasLineBreakOrNul(std::string_view text)
{
    // The length 3 is given because the view would otherwise end at the NUL in the literal and not
    // search for it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Accepts only names that parseLine would give back unchanged: blanks at the ends would be
// trimmed, "]" would end a section name early, "=" would end a key early, and a leading "[", ";"
// or "#" would make the key's line a header or a comment.
bool validName(std::string_view name, bool isSection)
{
    if (name.empty() || name != trimmed(name) || hasLineBreakOrNul(name))
        return false;
    if (isSection)
        return name.find(']') == std::string_view::npos;
    return name.find('=') == std::string_view::npos && name.front() != '[' && name.front() != ';' &&
           name.front() != '#';
}

// The text of doc with key in section set to value (already quoted as needed).
std::string edited(const ini::Document& doc, std::size_t sizeHint, std::string_view section,
                   std::string_view key, std::string_view value, std::string_view newLineEnd)
{
    // The first line end found in the file wins over newLineEnd, so added lines match a file that
    // came from another system.
    std::string_view eol = newLineEnd;
    for (const ini::Line& line : doc.lines)
        if (!line.ending.empty()) {
            eol = line.ending;
            break;
        }

    const ini::KeyLocation where = ini::locate(doc, section, key);
    std::string text(doc.bom);
    text.reserve(sizeHint + key.size() + value.size() + section.size() + 8);
    // Gives the line end for what follows line, and first completes a last line that has none.
    // Adding j=2 to "[A]", LF, "k=1" thus gives "k=1", LF, "j=2", LF instead of running the two
    // together.
    auto endAfter = [&](const ini::Line& line) {
        if (line.ending.empty())
            text.append(eol);
        return line.ending.empty() ? eol : line.ending;
    };
    auto appendNewKey = [&](std::string_view end) {
        text.append(key).append("=").append(value).append(end);
    };
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const ini::Line& line = doc.lines[i];
        // An empty keyLine equals no index, so without a match every line is copied.
        if (where.keyLine == i) {
            text.append(line.content.substr(0, line.valueStart)).append(value);
            text.append(line.ending);
            continue;
        }
        text.append(line.content).append(line.ending);
        // sectionLast is the section's last key line, so the new key goes before any comments or
        // blank lines that trail the section.
        if (!where.keyLine && where.sectionLast == i)
            appendNewKey(endAfter(line));
    }
    // A found key implies that sectionLast is set, so this runs only when no section of that name
    // exists.
    if (!where.sectionLast) {
        std::string_view end = eol;
        if (!doc.lines.empty()) {
            end = endAfter(doc.lines.back());
            if (!trimmed(doc.lines.back().content).empty())
                text.append(end); // a blank line before the new section
        }
        text.append("[").append(section).append("]").append(end);
        appendNewKey(end);
    }
    return text;
}

} // namespace

std::optional<int32_t> parseIniInteger(std::string_view text)
{
    bool hex = false;
    // The prefix counts only at the very start: " 0x10" goes to the decimal branch and fails at
    // "x", as does "0x" alone.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = true;
        text.remove_prefix(2);
    } else {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (!text.empty() && text.front() == '$') {
            hex = true;
            text.remove_prefix(1);
        }
    }
    if (hex) {
        if (text.empty())
            return std::nullopt;
        uint64_t value = 0;
        for (char c : text) {
            int digit;
            if (ascii::isDigit(c))
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return std::nullopt;
            value = value * 16 + static_cast<uint64_t>(digit);
            // Checked after each digit, so value stays far below the uint64_t limit however long
            // the text is; leading zeros do no harm.
            if (value > std::numeric_limits<uint32_t>::max())
                return std::nullopt;
        }
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }

    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // The negative range is one larger: "-2147483648" is accepted, "2147483648" is not.
    const int64_t limit = negative ? int64_t{std::numeric_limits<int32_t>::max()} + 1
                                   : int64_t{std::numeric_limits<int32_t>::max()};
    int64_t value = 0;
    for (char c : text) {
        if (!ascii::isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

namespace ini
{

Decoded decode(std::string bytes)
{
    Decoded file;
    const bool le = bytes.substr(0, 2) == kUtf16LeBom;
    if (!le && bytes.substr(0, 2) != kUtf16BeBom) {
        file.text = std::move(bytes);
        return file;
    }
    file.encoding = le ? Encoding::Utf16Le : Encoding::Utf16Be;
    // The mark itself is two bytes, so an odd total means half a unit at the end, which units
    // leaves out.
    file.reversible = bytes.size() % 2 == 0;
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<char16_t>(le ? a | (b << 8) : (a << 8) | b);
    };
    file.text.reserve(units * 3 / 2);
    // Unit 0 is the byte order mark; encode puts it back.
    for (std::size_t i = 1; i < units; ++i) {
        const char16_t u = unit(i);
        // A high surrogate followed by a low one is a single character: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. The extra step of i keeps the low half from being read
        // again as a stray.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            utf8::append(file.text,
                         0x10000 + ((char32_t{u} - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            utf8::append(file.text, 0xFFFD);
            file.reversible = false;
        } else {
            utf8::append(file.text, u);
        }
    }
    return file;
}

std::optional<std::string> encode(std::string_view text, Encoding encoding)
{
    if (encoding == Encoding::Bytes)
        return std::string(text);
    const bool le = encoding == Encoding::Utf16Le;
    std::string bytes(le ? kUtf16LeBom : kUtf16BeBom);
    // Enough for any text, because no UTF-8 byte yields more than one two-byte unit.
    bytes.reserve(2 + 2 * text.size());
    auto put = [&](char32_t u) {
        const auto high = static_cast<char>(u >> 8);
        const auto low = static_cast<char>(u & 0xFF);
        bytes += le ? low : high;
        bytes += le ? high : low;
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = utf8::decode(text, pos);
        if (!c)
            return std::nullopt;
        if (c->codePoint < 0x10000) {
            put(c->codePoint);
        } else {
            // The reverse of decode: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D and
            // lower ten bits 0x200 give D83D DE00.
            put(0xD800 + ((c->codePoint - 0x10000) >> 10));
            put(0xDC00 + ((c->codePoint - 0x10000) & 0x3FF));
        }
        pos += c->length;
    }
    return bytes;
}

Document parse(std::string_view text)
{
    Document doc;
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        doc.bom = text.substr(0, kUtf8Bom.size());
        text.remove_prefix(kUtf8Bom.size());
    }
    // The next CR and the next LF are each looked for only once passed, so
    // that the search stays one quick pass over a file of many lines.
    std::size_t cr = text.find('\r');
    std::size_t lf = text.find('\n');
    for (std::size_t pos = 0; pos < text.size();) {
        // A search that found nothing left npos, which is never below pos, so it is not repeated.
        if (cr < pos)
            cr = text.find('\r', pos);
        if (lf < pos)
            lf = text.find('\n', pos);
        const std::size_t brk = std::min(cr, lf);
        // Without a further break brk is npos, and substr stops at the end of the text, giving the
        // last line with an empty ending.
        const std::string_view content = text.substr(pos, brk - pos);
        std::string_view ending;
        // CR directly followed by LF is taken as one two-character ending; for LF CR, brk is the
        // LF and only one character is taken.
        if (brk != std::string_view::npos)
            ending = text.substr(brk, cr == brk && lf == brk + 1 ? 2 : 1);
        doc.lines.push_back(parseLine(content, ending));
        pos += content.size() + ending.size();
    }
    return doc;
}

KeyLocation locate(const Document& doc, std::string_view section, std::string_view key)
{
    KeyLocation found;
    bool inSection = false;
    bool inFirstSection = false;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        if (line.kind == LineKind::Section) {
            const bool matches = ascii::equalsIgnoringCase(line.name, section);
            // Sections may repeat. The key is looked for in each of that name, but sectionLast
            // follows only the first, so a new key is added there.
            inFirstSection = matches && !found.sectionLast;
            if (inFirstSection)
                found.sectionLast = i;
            inSection = matches;
        } else if (line.kind == LineKind::Key && inSection) {
            if (inFirstSection)
                found.sectionLast = i;
            if (ascii::equalsIgnoringCase(line.name, key)) {
                found.keyLine = i;
                // sectionLast may still be short of the section's end here; edited does not use it
                // as an insertion point once keyLine is set.
                return found;
            }
        }
    }
    return found;
}

std::string unquoted(std::string_view value)
{
    // Quotes go first: cutting at a NUL first could remove the closing quote and leave the opening
    // one in the result. They also do not count towards the maximum length.
    if (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back())
        value = value.substr(1, value.size() - 2);
    value = value.substr(0, value.find('\0'));
    return std::string(cutToMaxLength(value));
}

std::optional<std::string> readValue(std::string bytes, std::string_view section,
                                     std::string_view key)
{
    // doc and its lines point into file.text, so file has to outlive them; the value returned is a
    // copy.
    const Decoded file = decode(std::move(bytes));
    const Document doc = parse(file.text);
    const KeyLocation where = locate(doc, section, key);
    if (!where.keyLine)
        return std::nullopt;
    return unquoted(doc.lines[*where.keyLine].value);
}

std::optional<std::string> writeValue(std::string bytes, std::string_view section,
                                      std::string_view key, std::string_view value,
                                      std::string_view newLineEnd)
{
    // Checked before any decoding, so a bad name or value is refused whatever the file holds.
    if (!validName(section, true) || !validName(key, false) || hasLineBreakOrNul(value))
        return std::nullopt;
    const Decoded file = decode(std::move(bytes));
    if (!file.reversible)
        return std::nullopt; // the lines kept could not be kept byte for byte
    const std::string text = edited(parse(file.text), file.text.size(), section, key,
                                    quotedForWriting(value), newLineEnd);
    return encode(text, file.encoding); // nothing for a name or value UTF-16 cannot hold
}

} // namespace ini
} // namespace qm37
